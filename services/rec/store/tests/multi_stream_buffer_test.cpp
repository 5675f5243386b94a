/*
 * Exercises a buffer that holds time-stamped frames per named stream and works out one fixed date
 * common to its recorders. Feeders must be added before frames are inserted under their names;
 * GetNext then takes frames out span by span. The clock is manual, and the fixed date is brought
 * up to date by calling ThreadCall before it is read.
 */
#include "services/rec/store/multi_stream_buffer.h"

#include <gtest/gtest.h>

#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

class MultiStreamBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tuvo::test::EnsureCoreSetup();
    Clock::SetManual(true);
    // The time must be set before the buffer is made, because its first fixed date is the
    // construction time.
    SetRecNow(Lst("20260417100000000"));
    buffer_ = std::make_shared<MultiStreamBufferImp>(false);
  }
  ClockOverride clock_;
  std::shared_ptr<MultiStreamBufferImp> buffer_;
};

TEST_F(MultiStreamBufferTest, TheCommonFixedDateIsTheEarliestOfTheRecordersAndStaysWithoutThem) {
  int64_t fixed = 0;
  buffer_->ThreadCall(0);
  buffer_->GetFixedDate(fixed);
  EXPECT_EQ(fixed, Lst("20260417100000000"));  // construction time, no recorder yet
  // A minute on, the slower feeder's date is 10:01:00 - 12 s = 10:00:48, which differs from both
  // the construction time and the other feeder's 10:00:58.
  Clock::Advance(60000);
  auto a = std::make_shared<TestFeeder>("a", buffer_, 2000);
  auto b = std::make_shared<TestFeeder>("b", buffer_, 12000);
  buffer_->AddStream(a);
  buffer_->AddStream(b);
  buffer_->ThreadCall(0);
  buffer_->GetFixedDate(fixed);
  EXPECT_EQ(fixed, RecNow() - 12000);
  buffer_->DeleteStream(a);
  buffer_->DeleteStream(b);
  // With both feeders gone the date must stay at 10:00:48 although the clock and another tick move
  // on.
  Clock::Advance(1000);
  buffer_->ThreadCall(0);
  int64_t later = 0;
  buffer_->GetFixedDate(later);
  EXPECT_EQ(later, fixed);
}

TEST_F(MultiStreamBufferTest, GetNextHandsOutTheSpanInTimeOrderAndLeavesLaterFrames) {
  auto feeder = std::make_shared<TestFeeder>("n", buffer_);
  buffer_->AddStream(feeder);
  const int64_t from = Lst("20260417100005000"), to = from + kSpanMs;
  const BaseMemoryBlock inside = Block("inside");
  // The inserts run against time order, so the sorted result below can't come from the order of
  // arrival.
  ASSERT_EQ(buffer_->Insert("n", to, Block("at the end")), kRecOk);
  ASSERT_EQ(buffer_->Insert("n", from + 10, inside), kRecOk);
  ASSERT_EQ(buffer_->Insert("n", from, Block("at the start")), kRecOk);
  ASSERT_EQ(buffer_->Insert("n", from - 1, Block("too old")), kRecOk);
  // A second frame with the same time is refused and the first one stays, as "at the start" in the
  // result shows.
  EXPECT_EQ(buffer_->Insert("n", from, Block("duplicate")), kRecFailed);
  EXPECT_EQ(buffer_->Insert("unknown", from, Block("x")), kRecFailed);

  std::vector<std::pair<int64_t, std::string>> got;
  int64_t t = 0;
  BaseMemoryBlock frame;
  // The span includes its start but not its end. The frame at from - 1 is not handed out, and it
  // is not kept either, since one frame is left afterwards.
  while (buffer_->GetNext("n", from, to, t, frame) == kRecOk) {
    got.emplace_back(t, std::string(reinterpret_cast<char*>(frame.GetData()), frame.GetDataSize()));
    if (t == from + 10) {
      EXPECT_EQ(frame.GetData(), const_cast<BaseMemoryBlock&>(inside).GetData()) << "not copied";
    }
  }
  EXPECT_EQ(got,
            (std::vector<std::pair<int64_t, std::string>>{{from, "at the start"}, {from + 10, "inside"}}));
  EXPECT_EQ(buffer_->FrameCount(), 1u);  // the frame stamped `to` waits for its span
  EXPECT_EQ(buffer_->GetNext("n", to, to + kSpanMs, t, frame), kRecOk);
  EXPECT_EQ(t, to);
  // An unknown name is an error for Insert, but for GetNext it only means that there is nothing to
  // take.
  EXPECT_EQ(buffer_->GetNext("never added", from, to, t, frame), kRecNothing);
}

TEST_F(MultiStreamBufferTest, ClearKeepsTheNodes) {
  auto feeder = std::make_shared<TestFeeder>("n", buffer_);
  buffer_->AddStream(feeder);
  buffer_->Insert("n", 1000, Block("x"));
  EXPECT_EQ(buffer_->Clear(), kRecOk);
  EXPECT_EQ(buffer_->FrameCount(), 0u);
  // Success needs both things: the stream is still known, and the old frame at 1000 no longer
  // counts as a duplicate.
  EXPECT_EQ(buffer_->Insert("n", 1000, Block("y")), kRecOk);
}

}  // namespace
}  // namespace tuvo::rec::test
