/*
 * Checks the store that keeps frames by node and time, using short texts as frames. GetFirst
 * searches a window from its early or late end, GetSecond searches from one time in a direction up
 * to a greatest distance, and GetData wants the exact time. The limits matter most here, so the
 * offsets lie on a boundary or 1 ms beside it.
 */
#include "services/play/loader/play_multi_stream_buffer.h"

#include <gtest/gtest.h>

#include "services/play/loader/tests/play_fixture.h"

namespace tuvo::play::test {
namespace {

PlayFrame Frame(const std::string& text) { return std::make_shared<const std::string>(text); }

class PlayMultiStreamBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsurePlaySetup(); }
  PlayMultiStreamBuffer store_;
  const int64_t t0_ = Lst("20260417100000000");
};

TEST_F(PlayMultiStreamBufferTest, GetFirstPicksTheEarliestOrLatestFrameOfTheWindow) {
  for (int64_t d : {0, 30, 60}) store_.Insert("n", t0_ + d, Frame("f"));
  int64_t t = 0;
  // Of the frames at 0, 30 and 60, the window up to 50 holds two: forward gives 0, backward gives
  // 30.
  ASSERT_EQ(store_.GetFirst("n", t0_, t0_ + 50, true, t), kPlayOk);
  EXPECT_EQ(t, t0_);
  ASSERT_EQ(store_.GetFirst("n", t0_, t0_ + 50, false, t), kPlayOk);
  EXPECT_EQ(t, t0_ + 30);
  ASSERT_EQ(store_.GetFirst("n", t0_, t0_ + 60, false, t), kPlayOk);
  EXPECT_EQ(t, t0_ + 60) << "the window's end is inside";
  EXPECT_EQ(store_.GetFirst("n", t0_ + 61, t0_ + 100, true, t), kPlayNothing);
  EXPECT_EQ(store_.GetFirst("n", t0_ + 31, t0_ + 50, false, t), kPlayNothing);
  EXPECT_EQ(store_.GetFirst("other", t0_, t0_ + 100, true, t), kPlayNothing);
}

TEST_F(PlayMultiStreamBufferTest, GetSecondFindsTheNearestFrameWithinTheSpanInEitherDirection) {
  store_.Insert("n", t0_, Frame("a"));
  store_.Insert("n", t0_ + 2501, Frame("b"));
  int64_t t = 0;
  PlayFrame f;
  // From t0 + 1 the frame at t0 + 2501 is 2500 ms away: a span of 2499 refuses it, 2500 accepts
  // it.
  EXPECT_EQ(store_.GetSecond("n", t0_ + 1, 2499, true, t, f), kPlayNothing);
  EXPECT_EQ(t, t0_ + 2501) << "the candidate's time is given also when the span refuses it";
  ASSERT_EQ(store_.GetSecond("n", t0_ + 1, 2500, true, t, f), kPlayOk);
  EXPECT_EQ(*f, "b");
  ASSERT_EQ(store_.GetSecond("n", t0_ + 2500, 2500, false, t, f), kPlayOk);
  EXPECT_EQ(*f, "a");
  EXPECT_EQ(store_.GetSecond("n", t0_ + 2501, 2500, false, t, f), kPlayOk) << "a frame at `from` is at distance 0";
  EXPECT_EQ(*f, "b");
  EXPECT_EQ(store_.GetSecond("n", t0_ - 1, 2500, false, t, f), kPlayNothing) << "nothing before the first";
  EXPECT_EQ(store_.GetSecond("n", t0_ + 2502, 2500, true, t, f), kPlayNothing) << "nothing after the last";
}

TEST_F(PlayMultiStreamBufferTest, TheFirstFrameOfATimeStaysAndDeletesKeepTheirBoundary) {
  EXPECT_EQ(store_.Insert("n", t0_, Frame("first")), kPlayOk);
  EXPECT_EQ(store_.Insert("n", t0_, Frame("second")), kPlayOk);
  // An empty frame is refused and leaves no entry at its time.
  EXPECT_EQ(store_.Insert("n", t0_ + 1, Frame("")), kPlayFailed);
  PlayFrame f;
  ASSERT_EQ(store_.GetData("n", t0_, f), kPlayOk);
  EXPECT_EQ(*f, "first");
  EXPECT_EQ(store_.GetData("n", t0_ + 1, f), kPlayNothing);
  for (int64_t d : {-10, 10}) store_.Insert("n", t0_ + d, Frame("x"));
  // With frames at -10, 0 and 10, each delete drops one neighbour and keeps the frame exactly at
  // the given time.
  store_.DeleteBefore(t0_);
  store_.DeleteAfter(t0_);
  EXPECT_EQ(store_.FrameCount(), 1u);
  EXPECT_EQ(store_.GetData("n", t0_, f), kPlayOk);
}

}  // namespace
}  // namespace tuvo::play::test
