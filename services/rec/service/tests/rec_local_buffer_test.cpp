// The recorder's local buffer: which items the flush hands on at which
// cadence, what the markers switch, and what happens to colliding times.
#include "services/rec/service/rec_local_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/testing/service_app_fixture.h"

namespace tuvo::rec::test {
namespace {

using tuvo::test::EnsureServiceLayers;

BaseMemoryBlock Item(const std::string& bytes) {
  BaseMemoryBlock block(static_cast<int32_t>(bytes.size()), kMakeShared);
  std::memcpy(block.GetBuffer(), bytes.data(), bytes.size());
  block.SetData(nullptr, static_cast<int32_t>(bytes.size()));
  return block;
}

std::string Text(const BaseMemoryBlock& item) {
  BaseMemoryBlock block(item);
  return std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
}

class LocalBufferTest : public ::testing::Test {
 protected:
  LocalBufferTest() { EnsureServiceLayers(); }

  // Flushes everything up to `until`; the times handed on.
  std::vector<int64_t> Flush(RecLocalBuffer& buffer, int64_t until) {
    std::vector<int64_t> handed;
    buffer.Flush(until, [&](int64_t time, const BaseMemoryBlock&) { handed.push_back(time); });
    return handed;
  }
  void Rate(RecLocalBuffer& buffer, int64_t at, int32_t rate) {
    buffer.InsertMarker(at, "recLocal fr1 " + std::to_string(rate) + " ", -1);
  }

  BaseLog log_{0, 0, kMakeOwning};
};

TEST_F(LocalBufferTest, IntervalOfTwoRates) {
  struct Case {
    int32_t first, second;
    int64_t interval;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{5, 0, 200}, Case{0, 2, 500}, Case{1, 2, 500}, Case{10, 2, 100},
                        Case{-5, 0, 5000}, Case{-5, 2, 500}, Case{2, -5, 500}, Case{3, 0, 333}}) {
    EXPECT_EQ(RecLocalBuffer::RecordInterval(c.first, c.second), c.interval) << c.first << " " << c.second;
  }
}

TEST_F(LocalBufferTest, EvenCadenceWithEarlyToleranceAndCatchUp) {
  // Interval 200: +190 and +200 are handed with the reference at the item;
  // +300 is handed with the reference moved by one interval; +341 is past
  // 1.7 intervals and resets the reference to itself; +160 is too early.
  RecLocalBuffer buffer(log_, 0);
  buffer.SetThinned(true);
  Rate(buffer, 1, 5);
  const int64_t times[] = {190, 390, 550, 650, 850, 1191};
  for (int64_t t : times) ASSERT_TRUE(buffer.InsertItem(t, Item("x")));
  // 190 (d 190, ref 190), 390 (d 200, ref 390), 550 (d 160: dropped),
  // 650 (d 260: ref 590), 850 (d 260: ref 790), 1191 (d 401 > 340: ref 1191).
  EXPECT_EQ(Flush(buffer, 2000), (std::vector<int64_t>{190, 390, 650, 850, 1191}));
  EXPECT_EQ(buffer.Counts().sent, 5);
  EXPECT_EQ(buffer.Counts().dropped, 2);  // the marker and the early item
}

TEST_F(LocalBufferTest, SlowRateTolerates25MillisecondsEarly) {
  RecLocalBuffer buffer(log_, 0);
  buffer.SetThinned(true);
  Rate(buffer, 1, -5);
  ASSERT_TRUE(buffer.InsertItem(4970, Item("early")));  // 30 ms early: dropped
  ASSERT_TRUE(buffer.InsertItem(4980, Item("inside")));  // 20 ms early: handed
  EXPECT_EQ(Flush(buffer, 10000), (std::vector<int64_t>{4980}));
}

TEST_F(LocalBufferTest, PlainRecordingHandsEveryItemAndNothingWhileOff) {
  RecLocalBuffer buffer(log_, 0);
  for (int64_t t : {100, 120, 130, 400}) ASSERT_TRUE(buffer.InsertItem(t, Item("i")));
  EXPECT_TRUE(Flush(buffer, 1000).empty());  // no rate marker met yet: nothing recorded
  EXPECT_EQ(buffer.Size(), 0U);
  Rate(buffer, 1000, 5);
  for (int64_t t : {1100, 1120, 1130, 1400, 2600}) ASSERT_TRUE(buffer.InsertItem(t, Item("i")));
  // Unthinned: every item of the recorded stretch, up to the fixed date.
  EXPECT_EQ(Flush(buffer, 2000), (std::vector<int64_t>{1100, 1120, 1130, 1400}));
  EXPECT_EQ(buffer.Size(), 1U);  // the later item waits for its time to be final
  Rate(buffer, 2500, 0);
  EXPECT_TRUE(Flush(buffer, 3000).empty());
}

TEST_F(LocalBufferTest, TheFlushHandsOnTheInsertedBlocksThemselvesNotCopies) {
  // The collection buffer and the file writer share what the recorder
  // received; a copy on the way out costs one more pass over every picture.
  RecLocalBuffer buffer(log_, 0);
  Rate(buffer, 0, 5);
  std::vector<BaseMemoryBlock> items;
  for (int64_t t : {100, 300, 500}) {
    items.push_back(Item("picture at " + std::to_string(t)));
    ASSERT_TRUE(buffer.InsertItem(t, items.back()));
  }
  // An owning handle too (a copy of one copies its bytes).
  BaseMemoryBlock owning(static_cast<int32_t>(sizeof("picture at 700")), kMakeOwning);
  std::memcpy(owning.GetBuffer(), "picture at 700", sizeof("picture at 700"));
  owning.SetData(nullptr, static_cast<int32_t>(sizeof("picture at 700")));
  ASSERT_TRUE(buffer.InsertItem(700, owning));
  items.push_back(BaseMemoryBlock(owning, kCopyShare));
  std::vector<const uint8_t*> handed;
  buffer.Flush(1000, [&](int64_t, const BaseMemoryBlock& item) {
    handed.push_back(BaseMemoryBlock(item).GetData());
    EXPECT_EQ(Text(item).rfind("picture at ", 0), 0U);
  });
  ASSERT_EQ(handed.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(handed[i], items[i].GetData()) << i;
}

TEST_F(LocalBufferTest, PreRecordingWindowRecordsTheSecondsBeforeTheRequest) {
  // Pictures at 2 a second for ten seconds; a request at 8 s with a 5 s
  // window at rate 2 and a record rate of 1 from 8 s on.
  RecLocalBuffer buffer(log_, 0);
  buffer.SetThinned(true);
  for (int64_t t = 0; t < 12000; t += 500) ASSERT_TRUE(buffer.InsertItem(t + 5, Item("p")));
  // As the recorder's step puts them: the rate marker at the present, the
  // window's start 5 s (and 10 ms) before, its end just after the present.
  Rate(buffer, 8000, 1);
  int64_t start = 8000 - 5000 - 10;
  ASSERT_TRUE(buffer.InsertMarker(start, "recLocal fr2 2 0 ", -1));
  int64_t end = 8000;
  ASSERT_TRUE(buffer.InsertMarker(end, "recLocal fr2 0 0 ", 1));
  EXPECT_EQ(end, 8001);
  const std::vector<int64_t> handed = Flush(buffer, 20000);
  // Nothing before the window; inside it every picture (2 a second); after
  // it one a second.
  const std::vector<int64_t> expected = {3005, 3505, 4005, 4505, 5005, 5505, 6005, 6505, 7005, 7505,
                                         8505, 9505, 10505, 11505};
  EXPECT_EQ(handed, expected);
}

TEST_F(LocalBufferTest, OverlappingWindowsEndWithTheLastOne) {
  RecLocalBuffer buffer(log_, 0);
  buffer.SetThinned(true);
  for (int64_t t = 0; t < 6000; t += 500) ASSERT_TRUE(buffer.InsertItem(t + 5, Item("p")));
  int64_t at = 990;
  buffer.InsertMarker(at, "recLocal fr2 2 0 ", -1);
  at = 2000;
  buffer.InsertMarker(at, "recLocal fr2 2 1 ", -1);
  at = 3000;
  buffer.InsertMarker(at, "recLocal fr2 0 0 ", 1);  // the first window's end: ignored
  at = 4000;
  buffer.InsertMarker(at, "recLocal fr2 0 1 ", 1);
  EXPECT_EQ(Flush(buffer, 10000), (std::vector<int64_t>{1005, 1505, 2005, 2505, 3005, 3505}));
}

TEST_F(LocalBufferTest, CollidingTimesMoveLaterAndTheEleventhIsDropped) {
  RecLocalBuffer buffer(log_, 0);
  for (int32_t n = 0; n < 10; ++n) ASSERT_TRUE(buffer.InsertItem(1000, Item("i" + std::to_string(n))));
  EXPECT_FALSE(buffer.InsertItem(1000, Item("lost")));
  EXPECT_EQ(buffer.Counts().received, 10);
  EXPECT_EQ(buffer.Counts().insertErrors, 1);
  Rate(buffer, 500, 5);
  std::vector<std::string> handed;
  std::vector<int64_t> times;
  buffer.Flush(5000, [&](int64_t time, const BaseMemoryBlock& item) {
    times.push_back(time);
    handed.push_back(Text(item));
  });
  EXPECT_EQ(times.front(), 1000);
  EXPECT_EQ(times.back(), 1090);
  EXPECT_EQ(handed.back(), "i9");
}

TEST_F(LocalBufferTest, ShortBlocksNotStartingWithTheMarkerWordAreData) {
  RecLocalBuffer buffer(log_, 0);
  Rate(buffer, 10, 5);
  ASSERT_TRUE(buffer.InsertItem(100, Item("recLocally not a marker")));
  ASSERT_TRUE(buffer.InsertItem(300, Item(std::string(200, 'r'))));
  EXPECT_EQ(Flush(buffer, 1000), (std::vector<int64_t>{100, 300}));
}

}  // namespace
}  // namespace tuvo::rec::test
