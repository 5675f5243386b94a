// The container's local clock times against the playback service's local
// standard times, in a zone with daylight saving (Berlin: the clock goes
// from 02:00 to 03:00 on 2026-03-29 and back on 2026-10-25).
#include "controls/qelview/play_time_text.h"

#include <gtest/gtest.h>

#include "controls/common/control_framework.h"

#include <cstdlib>
#include <optional>

namespace tuvo::controls {
namespace {

class PlayTimeTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "Europe/Berlin", 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }
  FrameworkUse framework_{"QelView"};
  std::optional<std::string> saved_;
};

TEST_F(PlayTimeTextTest, StartTimesOfAnOpen) {
  struct Case {
    const char* given;
    const char* sent;
  };
  for (const Case& c : {
           Case{"20260115120000000", "20260115120000000"},  // winter: standard time already
           Case{"20260715120000000", "20260715110000000"},  // summer: one hour less
           Case{"20260715120000001", "20260715110000001"},  // read as daylight time; the hint is milliseconds
           Case{"20260115120000001", "20260115110000001"},  // even in winter
           // Inside the skipped hour: the start of the first hour after it.
           Case{"20260329023012000", "20260329020000000"},
           Case{"20260329013000000", "20260329013000000"},  // just before the gap
       }) {
    EXPECT_EQ(OpenTimeParam(c.given), c.sent) << c.given;
  }
}

TEST_F(PlayTimeTextTest, SeekTimesByTheirHint) {
  const std::string summer = "20260715110000000", winter = "20260115120000000";
  struct Case {
    const char* given;
    std::string lastReported;
    const char* sent;
  };
  for (const Case& c : {
           Case{"20260715120000001", winter, "20260715110000000"},
           Case{"20260115123045003", winter, "20260115123045000"},  // a whole second
           // Hint 5 in the skipped hour: one hour on, minutes and seconds kept.
           Case{"20260329023012005", winter, "20260329023012000"},
           Case{"20260329023012009", winter, "20260329023012000"},
           // Hints 7 and 11 follow the daylight saving of the last reported time.
           Case{"20260115120000007", summer, "20260115110000000"},
           Case{"20260115120000007", winter, "20260115120000000"},
           Case{"202601151200000011", summer, "20260115110000000"},
           Case{"20260715120000007", "", "20260715110000000"},
       }) {
    EXPECT_EQ(SeekTimeParam(c.given, c.lastReported), c.sent) << c.given << " after " << c.lastReported;
  }
  EXPECT_EQ(LocalClockText(summer), "20260715120000000");
  EXPECT_EQ(LocalClockText(winter), winter);
  EXPECT_EQ(LocalClockText("2026"), "");
}

TEST_F(PlayTimeTextTest, OnlyRealDatesAreTimeTexts) {
  for (const char* good : {"20260115120000000", "20240229235959000", "202601151200000011"}) {
    EXPECT_TRUE(IsPlayTimeText(good)) << good;
  }
  for (const char* bad : {"20261315120000000", "20260015120000000", "20270229120000000", "20260431120000000",
                          "20260115240000000", "20260115126000000", "20260115120060000", "2026011512000000",
                          "2026011512000000000", "2026011512000x000", "19691231235959000", ""}) {
    EXPECT_FALSE(IsPlayTimeText(bad)) << bad;
  }
}

TEST_F(PlayTimeTextTest, StateCodesOfTheServicesStatus) {
  struct Case {
    const char* text;
    int32_t code;
  };
  for (const Case& c : {Case{"idle", 0}, Case{"play", 1}, Case{"pause", 2}, Case{"snapshot", 3}, Case{"step", 4},
                        Case{"PLAY", 0}, Case{"", 0}}) {
    EXPECT_EQ(PlayStateCode(c.text), c.code) << c.text;
  }
}

}  // namespace
}  // namespace tuvo::controls
