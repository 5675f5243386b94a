/*
 * Feeds made-up times to the pacing of one playback stream, with no clock or threads involved. A
 * rate sets both a frame period and a blank interval, and CheckSend then decides, frame by frame,
 * what goes out. Its answers depend on the calls made before, so each case builds its own
 * PlaySessionInfo.
 */
#include "services/play/play_session_info.h"

#include <gtest/gtest.h>

namespace tuvo::play {
namespace {

TEST(PlaySessionInfoTest, RatesGiveTheirPeriodAndBlankIntervalAndOutOfRangeRatesAreRefused) {
  struct Case {
    int32_t rate;
    int64_t period;
    // In these cases it is three periods but at least 10 seconds: -3 gives 9000, raised to 10000,
    // while -4 gives 12000.
    int64_t blank;
  } cases[] = {{30, 33, 10000}, {15, 66, 10000}, {5, 200, 10000}, {1, 1000, 10000}, {0, 60000, 180000},
               {-3, 3000, 10000}, {-4, 4000, 12000}, {-5, 5000, 15000}, {-60, 60000, 180000}};
  for (const Case& c : cases) {
    PlaySessionInfo info(PlaySessionInfo::kVideo, 0, 0);
    ASSERT_TRUE(info.SetRate(c.rate)) << c.rate;
    EXPECT_EQ(info.GetPeriod(), c.period) << c.rate;
    EXPECT_EQ(info.GetBlankInterval(), c.blank) << c.rate;
    EXPECT_FALSE(info.IsBlankDue(c.blank)) << c.rate;
    EXPECT_TRUE(info.IsBlankDue(c.blank + 1)) << c.rate;
  }
  PlaySessionInfo info(PlaySessionInfo::kVideo, 0, 0);
  info.SetRate(5);
  // Just outside the accepted range, whose ends 30 and -60 pass above.
  EXPECT_FALSE(info.SetRate(31));
  EXPECT_FALSE(info.SetRate(-61));
  EXPECT_EQ(info.GetPeriod(), 200) << "the former rate stays";
}

// Frames recorded at `fps`, offered as play reaches them for `seconds`.
int Sent(PlaySessionInfo& info, int fps, int seconds, int64_t from = 0) {
  int sent = 0;
  // The step is whole milliseconds: 30 fps offers a frame every 33 ms, 25 fps every 40.
  for (int64_t t = from; t < from + seconds * 1000; t += 1000 / fps) sent += info.CheckSend(t, t) ? 1 : 0;
  return sent;
}

TEST(PlaySessionInfoTest, PacingThinsToTheRateAndNeverDelays) {
  PlaySessionInfo five(PlaySessionInfo::kVideo, 0, 0);
  five.SetRate(5);
  const int sent = Sent(five, 30, 10);
  EXPECT_GE(sent, 49);
  EXPECT_LE(sent, 51);
  PlaySessionInfo thirty(PlaySessionInfo::kVideo, 0, 0);
  thirty.SetRate(30);
  EXPECT_EQ(Sent(thirty, 5, 10), 50) << "slower recordings go whole";
  PlaySessionInfo unset(PlaySessionInfo::kVideo, 0, 0);
  EXPECT_EQ(Sent(unset, 25, 1), 25) << "no rate asked: every new frame";
  // After a minute without frames: the frame the pause earned and three
  // periods of credit go back to back, then the rate holds.
  PlaySessionInfo burst(PlaySessionInfo::kVideo, 0, 0);
  burst.SetRate(5);
  int back = 0;
  // The clock stays at 60000 while the frame time changes, so no new credit accrues and no frame
  // is refused as a repeat.
  for (int64_t t = 60000; t < 60010; ++t) back += burst.CheckSend(60000, t) ? 1 : 0;
  EXPECT_EQ(back, 5);
}

TEST(PlaySessionInfoTest, TheSameFrameIsRefusedTheSecondTimeAlsoForSound) {
  for (auto kind : {PlaySessionInfo::kVideo, PlaySessionInfo::kAudio}) {
    PlaySessionInfo info(kind, 0, 0);
    info.SetRate(1);
    // Five seconds lie between the calls against a period of one, so pacing cannot be what refuses
    // the second.
    EXPECT_TRUE(info.CheckSend(5000, 100)) << kind;
    EXPECT_FALSE(info.CheckSend(10000, 100)) << kind;
  }
}

}  // namespace
}  // namespace tuvo::play
