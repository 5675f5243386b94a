/*
 * Checks the comma-separated texts that event and error reports are turned into, and the time
 * conversion they share. Reports are built as value trees with text parameters and compared with
 * the whole expected text, so field order, escaping and the trailing comma all count. The time
 * tests stick to lengths and the day where the clock or the zone would change the digits.
 */
#include "controls/event/event_texts.h"

#include <gtest/gtest.h>

#include "framework/testing/values_fixture.h"

namespace tuvo::controls {
namespace {

// Puts each pair under "/param/" as an owned text value, so numbers such as "12" arrive as text
// too. The values setup has to run before the tree is made.
UtilValues Params(std::initializer_list<std::pair<const char*, const char*>> values) {
  tuvo::test::EnsureValuesSetup();
  UtilValues tree(0, kValuesTree, kMakeShared);
  for (const auto& [name, value] : values) {
    tree.PutValue(std::string("/param/") + name, UtilTypedValue(value, 0, kMakeOwning));
  }
  return tree;
}

TEST(EventTextsTest, AlarmTextOfAnEventReport) {
  const auto report = Params({{"name", "event"},
                              {"AlarmNode", "tuvo.com.kd-109[0]/unit[0]/alarm[1]"},
                              {"LiveNode", "tuvo.com.kd-109[0]/unit[0]/ch[0]"},
                              {"CameraName", "Gate, north"},
                              {"PositionName", "door\\1"},
                              {"AlarmString", "sensor"},
                              {"Pan", "12"},
                              {"AreaName", "Hall"},
                              {"LocalTime", "20261217093000123"}});
  // The expected time goes through the same conversion, which keeps the test independent of the
  // machine's zone. Pan is given as the text "12", yet its field is expected to be 0.
  const std::string local = ConvertTimeText("20261217093000123", 1, 2, false);
  EXPECT_EQ(AlarmTextOfReport(report), "0,tuvo.com.kd-109[0]/unit[0]/alarm[1],tuvo.com.kd-109[0]/unit[0]/ch[0],"
                                       "Gate\\, north,door\\\\1,sensor,0,0,0,0,0,Hall,," + local + ",");
  // Missing parameters give empty fields; a report without a time keeps it empty.
  EXPECT_EQ(AlarmTextOfReport(Params({{"name", "event"}})), "0,,,,,,0,0,0,0,0,,,,");
}

TEST(EventTextsTest, ErrorTextOfAnErrorReport) {
  struct Case {
    const char* debugInfo;
    const char* number;
  };
  // Leading digits count and the rest is dropped: "42x" gives 42, "007" gives 7, and a text
  // without digits gives 0.
  for (const Case& c : {Case{"abc", "0"}, Case{"42x", "42"}, Case{"", "0"}, Case{"007", "7"}}) {
    const auto report = Params({{"name", "error"},
                                {"debugInfo", c.debugInfo},
                                {"level", "2"},
                                {"errorPath", "/rec"},
                                {"pointName", "disk, full"},
                                {"pointType", "3"},
                                {"serviceName", "tuvo.rec"}});
    EXPECT_EQ(ErrorTextOfReport(report), std::string("0,") + c.number + ",2,/rec,,,,disk\\, full,3,tuvo.rec,")
        << c.debugInfo;
  }
}

TEST(EventTextsTest, TimeTexts) {
  EXPECT_EQ(ConvertTimeText("", 2, 1, false), "");
  EXPECT_EQ(ConvertTimeText("", 2, 1, true).size(), 17U);  // the container's own empty time: now
  // An incomplete time still comes back as 17 characters; an empty one stays empty unless the last
  // argument is true.
  EXPECT_EQ(ConvertTimeText("2026", 1, 2, false).size(), 17U);
  // January has no daylight saving in any zone of the northern rules the
  // test machines use; standard and local time agree there.
  EXPECT_EQ(ConvertTimeText("20260115120000000", 1, 2, false).substr(0, 8), "20260115");
}

}  // namespace
}  // namespace tuvo::controls
