/*
 * Exercises the per-unit device record by itself, with no session or connection: starting values,
 * index checks, the default password, the ring of incoming audio blocks and the stream hold. The
 * hold tests run on a manual clock, so the end of a hold is checked to the millisecond. The
 * default password is shared by records made later, so the test that sets it also empties it
 * again.
 */
#include "services/device-family/device/com_brev_unit_info.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"

namespace tuvo {
namespace {

TEST(UnitInfoTest, NewRecordAndRangeChecks) {
  ComBrevUnitInfo u;
  EXPECT_EQ(u.GetId(), -1);
  EXPECT_EQ(u.GetIp(), "192.168.20.80");
  EXPECT_EQ(u.GetUserName(), "admin");
  EXPECT_EQ(u.GetPassword(), "") << "no password is built in";
  EXPECT_EQ(u.GetHttpPort() + u.GetAlarmPort() + u.GetJpegPort() + u.GetG711Port() + u.GetG711InPort(), 0);
  EXPECT_EQ(u.GetRequestCode(), 0);
  EXPECT_EQ(u.GetNotFound(), 0);
  EXPECT_EQ(u.GetStreamHold(), 0);
  EXPECT_EQ(u.GetComPort(2), 0);
  EXPECT_EQ(u.GetSerialState(-1), 0);
  EXPECT_EQ(u.GetG711InState(1), 0);
  EXPECT_EQ(u.GetSerialPending(2), 0);
  EXPECT_EQ(u.GetPositionName(4), "");
  // Index 2 is out of range; its neighbour 1 is read back because a write clamped to the last
  // entry would show up there.
  u.SetSerialState(2, 9);
  u.SetPositionName("x", 4);
  EXPECT_EQ(u.GetSerialState(1), 0) << "out-of-range writes change nothing";
  int32_t a = 7;
  u.GetCameraRequestValues(&a, nullptr);
  EXPECT_EQ(a, 7) << "a missing out argument copies nothing";
}

TEST(UnitInfoTest, DefaultPasswordComesFromTheSetting) {
  SetDefaultDevicePassword("from-settings");
  ComBrevUnitInfo u;
  // Emptied before the check: the record must have taken its password when it was made, not look
  // it up on reading.
  SetDefaultDevicePassword("");
  EXPECT_EQ(u.GetPassword(), "from-settings");
}

TEST(UnitInfoTest, AudioRingKeepsThirtyBlocksInOrderAcrossTheWrap) {
  ComBrevUnitInfo u;
  uint8_t audio[512] = {};
  std::array<uint8_t, ComBrevUnitInfo::kG711InBlockBytes> block{};
  uint32_t next = 0;
  // Four rounds pass 120 blocks through room for 30, so positions run past the end; stamps start
  // at round * 100, which exposes a block left from an earlier round.
  for (int round = 0; round < 4; ++round) {
    for (uint32_t i = 0; i < 31; ++i) {
      audio[0] = static_cast<uint8_t>(i);
      u.PutG711In(round * 100 + i, audio, 0);
    }
    EXPECT_EQ(u.GetG711InCount(), 30) << "the 31st block is dropped";
    for (uint32_t i = 0; i < 30; ++i) {
      ASSERT_TRUE(u.GetG711In(0, block));
      // The stamp is stored high byte first: 305 (round 3, block 5) arrives as 0, 0, 1, 49.
      const uint32_t stamp = (block[8] << 24) | (block[9] << 16) | (block[10] << 8) | block[11];
      EXPECT_EQ(stamp, round * 100 + i);
      EXPECT_EQ(block[3], 128);
      EXPECT_EQ((block[6] << 8) | block[7], 512);
      EXPECT_EQ(block[12], i);
      ++next;
    }
    EXPECT_FALSE(u.GetG711In(0, block));
  }
  u.PutG711In(1, audio, 1);
  EXPECT_EQ(u.GetG711InCount(), 0) << "only index 0 exists";
}

TEST(UnitInfoTest, StreamHoldStartsAfterABurstAndEnds) {
  ClockOverride restore;
  Clock::SetManual(true);
  Clock::Advance(200000);  // a hold start of 0 lies long past
  ComBrevUnitInfo u;
  for (int i = 0; i < 32; ++i) {
    u.SetStreamHold(1);
    // This read also clears the flag, which makes the next set a new rising edge.
    EXPECT_EQ(u.GetStreamHold(), 0) << "no hold yet, the flag reads cleared: " << i;
  }
  u.SetStreamHold(1);  // the 33rd rising edge
  EXPECT_EQ(u.GetStreamHold(), 1);
  Clock::Advance(180000);
  EXPECT_EQ(u.GetStreamHold(), 1);
  // The hold includes its last millisecond: still on at 180000, over at 180001.
  Clock::Advance(1);
  EXPECT_EQ(u.GetStreamHold(), 0);
  for (int i = 0; i < 20; ++i) {
    u.SetStreamHold(1);
    u.SetStreamHold(0);  // a 0 restarts the count
  }
  u.SetStreamHold(1);
  EXPECT_EQ(u.GetStreamHold(), 0);
}

// The hold is measured on the 32-bit tick count: a hold that starts just
// before the count wraps still lasts its full time.
TEST(UnitInfoTest, StreamHoldAcrossTheTickWrap) {
  ClockOverride restore;
  Clock::SetManual(true);
  Clock::Advance(200000);
  const uint32_t now = static_cast<uint32_t>(Clock::TickMs());
  // Stops the tick count 256 ms before it wraps.
  Clock::Advance(static_cast<uint32_t>(0xFFFFFF00u - now));
  ASSERT_EQ(static_cast<uint32_t>(Clock::TickMs()), 0xFFFFFF00u);
  ComBrevUnitInfo u;
  for (int i = 0; i < 33; ++i) {
    u.GetStreamHold();
    u.SetStreamHold(1);
  }
  EXPECT_EQ(u.GetStreamHold(), 1);
  // The count now reads 744, yet unsigned subtraction of the start still gives 1000 elapsed; the
  // next step brings that to 180001.
  Clock::Advance(1000);  // past the wrap
  EXPECT_EQ(u.GetStreamHold(), 1);
  Clock::Advance(179001);
  EXPECT_EQ(u.GetStreamHold(), 0);
}

}  // namespace
}  // namespace tuvo
