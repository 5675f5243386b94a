/*
 * Checks memory blocks: buffers of a few fixed capacities with a movable window of valid data
 * inside, reached through handles that may be empty, and taken from pools per capacity class.
 * Adding bytes extends the window at its end, consuming moves its start forward, and an append
 * past the buffer's end is refused. Tests set up a window with Fill, act on it, then compare Text
 * and the error records captured in log_. The pool tests build a factory setup of their own so
 * that their counts start from a known state.
 */
#include "framework/base/memory/base_memory_block.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "framework/base/memory/base_memory_block_win.h"
#include "framework/testing/framework_fixture.h"
#include "platform/clock/clock.h"

namespace tuvo {
namespace {

// Replaces the block's content: a null start with size 0 puts an empty window at the buffer's
// beginning, and the text is appended there. A failed ASSERT here leaves only this helper, not the
// calling test.
void Fill(BaseMemoryBlock& block, std::string_view text) {
  ASSERT_TRUE(block.SetData(nullptr, 0));
  ASSERT_TRUE(block.AddString(BaseString(text)));
}

std::string Text(BaseMemoryBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
}

class MemoryBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
  // Error records with this message, as "message\tnumber" or "message".
  int CountErrors(const std::string& text) {
    // Adds 1 for each match. The capture collects for the whole test, so callers that repeat a
    // message compare with an earlier count.
    int n = 0;
    for (const auto& r : log_.File().Records()) n += r.level == kLogError && r.secondText == text;
    return n;
  }
  test::CapturedLog log_;
};

TEST_F(MemoryBlockTest, EverySizeGetsTheSmallestClassThatHoldsIt) {
  struct Case {
    int64_t size;
    int32_t capacity;  // 0: no block
  };
  // Tests both sides of each class limit: 256 still fits the smallest class, 257 needs 2048.
  // 4194304 is the largest block; anything above it, or a negative size, yields a handle without a
  // block, while size 0 still gets 256.
  const Case cases[] = {
      {0, 256},           {1, 256},           {256, 256},         {257, 2048},        {2048, 2048},
      {2049, 8192},       {8192, 8192},       {8193, 16384},      {16384, 16384},     {16385, 65536},
      {65536, 65536},     {65537, 262144},    {262144, 262144},   {262145, 1048576},  {1048576, 1048576},
      {1048577, 4194304}, {4194304, 4194304}, {4194305, 0},       {-1, 0},            {INT32_MAX, 0},
  };
  for (const auto& c : cases) {
    BaseMemoryBlock block(static_cast<int32_t>(c.size), kMakeOwning);
    EXPECT_EQ(block.GetBufferSize(), c.capacity) << "size " << c.size;
    EXPECT_EQ(block.IsNull(), c.capacity == 0) << "size " << c.size;
    if (c.capacity == 0) continue;
    EXPECT_EQ(block.GetSlot(), MemoryBlockClassOf(c.size));
    EXPECT_EQ(block.GetData(), block.GetBuffer());
    EXPECT_EQ(block.GetDataSize(), 0);
    EXPECT_EQ(block.GetTag(), -1);
    block.GetBuffer()[c.capacity - 1] = 1;  // the whole capacity is usable
  }
  EXPECT_TRUE(BaseMemoryBlock(256, kMakeEmpty).IsNull());
  EXPECT_EQ(BaseMemoryBlock(256, kMakeShared).GetMode(), kModeShared);
}

TEST_F(MemoryBlockTest, NewStorageIsZeroFilled) {
  for (uint32_t capacity : kMemoryBlockClasses) {
    // Constructed directly, not through a pooled handle, because a reused block keeps its old
    // bytes and would not show the zero fill.
    BaseMemoryBlockWin block(static_cast<int32_t>(capacity));
    const uint8_t* buffer = block.GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](uint8_t b) { return b == 0; })) << capacity;
  }
}

TEST_F(MemoryBlockTest, SetDataKeepsTheWindowInsideTheBuffer) {
  BaseMemoryBlock block(256, kMakeOwning);
  uint8_t* buffer = block.GetBuffer();
  ASSERT_TRUE(block.SetData(nullptr, 10));
  EXPECT_EQ(block.GetData(), buffer);
  EXPECT_EQ(block.GetDataSize(), 10);

  // Only 256 - 250 = 6 bytes lie behind this start.
  EXPECT_TRUE(block.SetData(buffer + 250, 100)) << "a window past the end is cut";
  EXPECT_EQ(block.GetDataSize(), 6);

  uint8_t outside[4] = {};
  // One start is just past the last byte, the other in unrelated memory; both must be refused
  // without touching the window.
  for (const uint8_t* start : {static_cast<const uint8_t*>(buffer + 256), static_cast<const uint8_t*>(outside)}) {
    EXPECT_FALSE(block.SetData(start, 1));
    EXPECT_EQ(block.GetData(), buffer + 250) << "a refused window changes nothing";
    EXPECT_EQ(block.GetDataSize(), 6);
  }
  EXPECT_FALSE(block.SetData(buffer, -1));
  EXPECT_EQ(CountErrors("size over\t1"), 2);
  EXPECT_EQ(CountErrors("size over\t-1"), 1);
}

TEST_F(MemoryBlockTest, ConsumingBytesFromTheFront) {
  BaseMemoryBlock block(256, kMakeOwning);
  EXPECT_EQ(block.GetByte(), 0) << "empty window";
  EXPECT_EQ(block.GetData(), block.GetBuffer());
  Fill(block, "AB");
  EXPECT_EQ(block.GetAt(1), 'B');
  // Index 2 is inside the buffer but outside the two bytes of data, so it counts as out of range
  // and is logged.
  EXPECT_EQ(block.GetAt(2), 0);
  EXPECT_EQ(CountErrors("size over\t2"), 1);
  EXPECT_EQ(block.GetByte(), 'A');
  EXPECT_EQ(block.GetData(), block.GetBuffer() + 1);
  EXPECT_EQ(Text(block), "B");
  EXPECT_EQ(BaseMemoryBlock().GetByte(), 255) << "a handle without block";
}

TEST_F(MemoryBlockTest, FindSearchesTheWindowFromAnOffset) {
  BaseMemoryBlock block(256, kMakeOwning);
  Fill(block, "GET / HTTP/1.0\r\nHost: a\r\n\r\n");
  // The request line has 14 characters, so the first break is at 14. The Host line takes 16 to 22,
  // which puts the second break at 23, and the data ends after 27 bytes.
  const int32_t first = block.Find("\r\n", 0);
  EXPECT_EQ(first, 14);
  EXPECT_EQ(block.Find("\r\n", first + 2), 23) << "the next one, not the first again";
  EXPECT_EQ(block.Find("\r\n\r\n", 0), 23);
  EXPECT_EQ(block.Find("", 5), 5);
  // A negative start is treated as 0.
  EXPECT_EQ(block.Find("GET", -4), 0);
  EXPECT_EQ(block.Find("x", 0), -1);
  EXPECT_EQ(block.Find("\n", 27), -1) << "start beyond the data";
  block.GetByte();
  EXPECT_EQ(block.Find("ET", 0), 0) << "offsets count from the data start";
}

TEST_F(MemoryBlockTest, AppendingStopsAtTheBufferEnd) {
  BaseMemoryBlock block(256, kMakeOwning);
  // An empty window at offset 6 leaves 250 bytes, since appending goes behind the window and does
  // not reuse the space in front of it.
  ASSERT_TRUE(block.SetData(block.GetBuffer() + 6, 0));
  EXPECT_TRUE(block.AddString(BaseString(std::string(250, 'x')))) << "exactly fills the rest";
  EXPECT_FALSE(block.AddByte('y'));
  EXPECT_FALSE(block.AddString(BaseString("y")));
  EXPECT_EQ(block.GetDataSize(), 250);
  EXPECT_EQ(CountErrors("size over"), 2);
  ASSERT_TRUE(block.SetData(block.GetBuffer() + 255, 0));
  EXPECT_TRUE(block.AddByte('z'));
}

TEST_F(MemoryBlockTest, MoveAndAppendTakeBytesFromTheOtherBlocksFront) {
  BaseMemoryBlock target(256, kMakeOwning);
  BaseMemoryBlock source(2048, kMakeOwning);
  Fill(source, "abcdef");
  ASSERT_TRUE(target.AppendData(source, 2));
  EXPECT_EQ(Text(target), "ab");
  EXPECT_EQ(Text(source), "abcdef") << "AppendData leaves the source";
  ASSERT_TRUE(target.MoveData(source, 4));
  EXPECT_EQ(Text(target), "ababcd");
  EXPECT_EQ(Text(source), "ef");
  EXPECT_EQ(source.GetData(), source.GetBuffer() + 4);
  ASSERT_TRUE(target.MoveData(source, 2));
  EXPECT_EQ(source.GetData(), source.GetBuffer()) << "all moved: window back at the start";
  EXPECT_EQ(source.GetDataSize(), 0);
  EXPECT_EQ(Text(target), "ababcdef");
}

TEST_F(MemoryBlockTest, MoveDataRefusesCountsTheSourceDoesNotHoldOrTheTargetCannotTake) {
  struct Case {
    int32_t room;  // bytes the target can still take
    int32_t count;
  };
  // The source holds 3 bytes; a target with room must still not take a 4th
  // (the bytes after the source's data are not its data).
  for (const Case& c : {Case{2, 4}, Case{2, -1}, Case{2, 3}, Case{256, 4}, Case{256, 2048}, Case{256, -1}}) {
    BaseMemoryBlock target(256, kMakeOwning);
    BaseMemoryBlock source(2048, kMakeOwning);
    Fill(source, "abc");
    // Leaves exactly the case's room behind an empty window; with room 2 it starts at offset 254.
    ASSERT_TRUE(target.SetData(target.GetBuffer() + 256 - c.room, 0));
    const int before = CountErrors("MoveData size error\t" + std::to_string(c.count));
    EXPECT_FALSE(target.MoveData(source, c.count)) << c.room << " " << c.count;
    EXPECT_FALSE(target.AppendData(source, c.count)) << c.room << " " << c.count;
    // Both calls log under the MoveData message, so each case adds two. The difference is taken
    // because counts such as 4 and -1 occur in more than one case.
    EXPECT_EQ(CountErrors("MoveData size error\t" + std::to_string(c.count)) - before, 2);
    EXPECT_EQ(Text(source), "abc");
    EXPECT_EQ(target.GetDataSize(), 0);
  }
  BaseMemoryBlock target(256, kMakeOwning);
  BaseMemoryBlock empty;
  EXPECT_FALSE(target.MoveData(empty, 1)) << "a handle without block holds nothing";
}

class MemoryBlockFileTest : public MemoryBlockTest {
 protected:
  void SetUp() override {
    MemoryBlockTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("tuvo-block-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Named by size (built without string concatenation, which g++ 12 warns
  // about wrongly at -O3).
  std::filesystem::path PathOf(size_t size) { return dir_ / std::filesystem::path(std::to_string(size)); }
  std::string FileOf(size_t size) {
    const auto path = PathOf(size);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << std::string(size, 'q');
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(MemoryBlockFileTest, WrittenDataReadsBackWithAClosingZero) {
  BaseMemoryBlock block(256, kMakeOwning);
  Fill(block, "xxpayload");
  // Drops the two x characters, leaving a window that starts at offset 2, to show that WriteFile
  // goes by the window and not by the buffer.
  block.GetByte();
  block.GetByte();
  const std::string path = (dir_ / "out.bin").string();
  ASSERT_TRUE(block.WriteFile(path.c_str()));
  EXPECT_EQ(std::filesystem::file_size(path), 7U) << "only the window is written";
  BaseMemoryBlock read = block.ReadFile(path.c_str());
  ASSERT_TRUE(read.IsValid());
  EXPECT_EQ(read.GetMode(), kModeShared);
  EXPECT_EQ(Text(read), "payload");
  // Index 7 is one past the seven data bytes: the closing zero is not part of the data size.
  EXPECT_EQ(read.GetData()[7], 0);
}

TEST_F(MemoryBlockFileTest, ReadFileSizes) {
  BaseMemoryBlock block(256, kMakeOwning);
  struct Case {
    size_t size;
    int32_t capacity;  // 0: refused
    const char* error;
  };
  // The closing zero needs a byte of its own: 255 bytes fit in 256, but 256 bytes need 257 and so
  // the 2048 class. For the same reason 4194303 is the largest file accepted.
  const Case cases[] = {
      {0, 0, "ReadFile no data"},
      {255, 256, nullptr},
      {256, 2048, nullptr},
      {4194303, 4194304, nullptr},
      {4194304, 0, "ReadFile size over"},
      {4194305, 0, "ReadFile size over"},
  };
  for (const auto& c : cases) {
    const int errorsBefore = c.error != nullptr ? CountErrors(c.error) : 0;
    BaseMemoryBlock read = block.ReadFile(FileOf(c.size).c_str());
    EXPECT_EQ(read.GetBufferSize(), c.capacity) << c.size;
    if (c.capacity != 0) {
      EXPECT_EQ(read.GetDataSize(), static_cast<int32_t>(c.size)) << "read whole";
      EXPECT_EQ(read.GetData()[c.size], 0);
    } else {
      EXPECT_TRUE(read.IsNull());
      EXPECT_EQ(CountErrors(c.error), errorsBefore + 1) << c.size;
    }
    std::filesystem::remove(PathOf(c.size));
  }
}

TEST_F(MemoryBlockFileTest, FileErrors) {
  BaseMemoryBlock block(256, kMakeOwning);
  EXPECT_TRUE(block.ReadFile((dir_ / "missing").c_str()).IsNull());
  EXPECT_TRUE(block.ReadFile(dir_.c_str()).IsNull()) << "a folder is no file";
  EXPECT_FALSE(block.WriteFile(nullptr));
  EXPECT_FALSE(block.WriteFile((dir_ / "no" / "such").c_str()));
  // The missing file and the path in a missing folder fail on opening. The folder gets past that
  // step and fails on its size, and the null name is refused with its own message.
  EXPECT_EQ(CountErrors("CreateFile error"), 2);
  EXPECT_EQ(CountErrors("FileSize error"), 1);
  EXPECT_EQ(CountErrors("No file name"), 1);
}

TEST_F(MemoryBlockTest, CopiesKeepTheWindowAndAreIndependent) {
  BaseMemoryBlock source(300, kMakeOwning);
  Fill(source, "..window");
  source.GetByte();
  source.GetByte();
  source.SetTag(7);
  BaseMemoryBlock deep(source, kCopyDeep);
  EXPECT_NE(deep.GetBuffer(), source.GetBuffer());
  EXPECT_EQ(Text(deep), "window");
  EXPECT_EQ(deep.GetData() - deep.GetBuffer(), 2);
  EXPECT_EQ(deep.GetTag(), 7);
  deep.GetData()[0] = 'W';
  EXPECT_EQ(Text(source), "window");

  BaseMemoryBlock small(10, kMakeOwning);
  BaseMemoryBlock large(70000, kMakeOwning);
  Fill(large, std::string(300, 'L'));
  // Unlike the deep copy, CopyData keeps this block's own buffer of 256 bytes, so the 300 bytes
  // are cut and placed at its start.
  small.CopyData(large);
  EXPECT_EQ(small.GetDataSize(), 256) << "a larger block's data, cut to this capacity";
  EXPECT_EQ(small.GetData(), small.GetBuffer());
}

// A copy reads the source's window under the source's lock and writes its
// own under its own: another thread moving the source's window meanwhile
// never hands the copy a start of one window and the length of the other
// (and TSan sees no race).
TEST_F(MemoryBlockTest, CopiesOfABlockAnotherThreadChangesSeeAWholeWindow) {
  BaseMemoryBlock source(300, kMakeOwning);
  uint8_t* const buffer = source.GetBuffer();
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done.load()) {
      source.SetData(buffer, 4);
      source.SetData(buffer + 100, 2);
    }
  });
  // Accepts the two windows of the mover and the empty one from before its first step. Offset 100
  // with size 4 would fit the buffer, so only this check can tell that it is a mix.
  const auto whole = [](BaseMemoryBlock& copy) {
    const auto offset = copy.GetData() - copy.GetBuffer();
    const int32_t size = copy.GetDataSize();
    return (offset == 0 && size == 4) || (offset == 100 && size == 2) || (offset == 0 && size == 0);
  };
  for (int i = 0; i < 2000; ++i) {
    BaseMemoryBlock deep(source, kCopyDeep);
    ASSERT_TRUE(whole(deep)) << "deep copy " << i;
    BaseMemoryBlock into(300, kMakeOwning);
    into.CopyData(source);
    ASSERT_TRUE(whole(into)) << "CopyData " << i;
  }
  // Must come before the join, because the mover loops until it sees the flag.
  done = true;
  mover.join();
}

TEST_F(MemoryBlockTest, DumpLineShowsTheWindowsEnds) {
  BaseMemoryBlockWin block(256);
  ASSERT_TRUE(block.SetData(nullptr, 0));
  ASSERT_TRUE(block.AddString(BaseString("\x01\x02\x03\x04\x05\x06\x07\xAB")));
  const std::string line = block.DumpLine();
  // Eight data bytes in a capacity of 256, then the first four and the last four bytes in hex.
  EXPECT_NE(line.find("h:8:256:01 02 03 04 ... 05 06 07 ab"), std::string::npos) << line;
}

TEST_F(MemoryBlockTest, EmptyHandleAnswersWithDefaults) {
  BaseMemoryBlock empty;
  BaseMemoryBlock other(16, kMakeOwning);
  EXPECT_EQ(empty.GetAt(0), 0);
  EXPECT_EQ(empty.GetBuffer(), nullptr);
  EXPECT_EQ(empty.GetBufferSize(), 0);
  EXPECT_EQ(empty.GetDataSize(), 0);
  EXPECT_FALSE(empty.SetData(nullptr, 1));
  // Even the empty pattern, which a real block finds at the start offset, is not found here.
  EXPECT_EQ(empty.Find("", 0), -1);
  EXPECT_FALSE(empty.AddByte(1));
  EXPECT_FALSE(empty.MoveData(other, 0));
  EXPECT_FALSE(empty.WriteFile("x"));
  EXPECT_TRUE(empty.ReadFile("x").IsNull());
  EXPECT_EQ(empty.GetTag(), -1);
  EXPECT_FALSE(empty.Lock(1));
  EXPECT_TRUE(empty.Unlock(1));
}

// A whole setup of its own, so the pool counts start from nothing but the
// one block of each class that the system information holds.
TEST(MemoryBlockPoolTest, PoolsStartWithTwentySmallBlocksAndReuseThem) {
  test::EnsureCoreSetup();
  UtilFactorySetupCore setup;
  auto* factory = UtilObjectFactory<BaseMemoryBlock>::Instance();
  constexpr int32_t kHeld = 1;
  // With true the count covers every block made, idle ones included; with false only those in use.
  // Just the smallest class is stocked in advance.
  EXPECT_EQ(factory->Count(0, true), 20);
  EXPECT_EQ(factory->Count(0, false), kHeld);
  for (int32_t slot = 1; slot < kMemoryBlockClassCount; ++slot) EXPECT_EQ(factory->Count(slot, true), kHeld);
  const uint8_t* reused = nullptr;
  {
    std::vector<BaseMemoryBlock> blocks;
    // 25 in use plus the held one exceed the 20 at the start, so the pool grows to 26. Copies made
    // as the vector grows share their block in this mode and do not add to the count.
    for (int i = 0; i < 25; ++i) blocks.emplace_back(100, kMakeShared);
    EXPECT_EQ(factory->Count(0, true), 25 + kHeld);
    EXPECT_EQ(factory->Count(0, false), 25 + kHeld);
    Fill(blocks.back(), "old bytes");
    blocks.back().SetTag(3);
    reused = blocks.back().GetBuffer();
  }
  EXPECT_EQ(factory->Count(0, false), kHeld) << "all back in the pool";
  // Size 1 falls in the same class as the earlier 100, so it draws from the same pool. Window and
  // tag are reset on reuse, the bytes are not.
  BaseMemoryBlock again(1, kMakeOwning);
  EXPECT_EQ(again.GetBuffer(), reused) << "the last one back is the first out";
  EXPECT_EQ(again.GetDataSize(), 0);
  EXPECT_EQ(again.GetTag(), -1);
  EXPECT_EQ(std::memcmp(again.GetBuffer(), "old bytes", 9), 0) << "a reused block keeps its old bytes";
}

// Large blocks let go of at once are reused by the next ones instead of
// being mapped anew, and go after a window nobody needed them.
TEST(MemoryBlockPoolTest, IdleLargeBlocksAreReusedAndThenBounded) {
  test::EnsureCoreSetup();
  ClockOverride clock;
  // Keeps idle windows from running out during the two rounds; only Advance moves time here.
  Clock::SetManual(true);
  UtilFactorySetupCore setup;
  auto* factory = static_cast<UtilPooledObjectFactory<BaseMemoryBlock>*>(UtilObjectFactory<BaseMemoryBlock>::Instance());
  int32_t made = 0;
  for (int round = 0; round < 2; ++round) {
    std::vector<BaseMemoryBlock> blocks;
    blocks.reserve(10);  // a vector that grows copies its blocks
    for (int i = 0; i < 10; ++i) blocks.emplace_back(4194304, kMakeOwning);
    if (round == 0) made = factory->Count(7, true);
  }
  EXPECT_EQ(factory->Count(7, true), made) << "the second ten are the first ten again";
  const int32_t others = made - 10;  // made by the setup, not these rounds
  const auto maxIdle = static_cast<int32_t>(factory->GetPool(7)->MaxIdle());
  // At 4 MiB a block, the 16 MiB limit allows at most 4 idle ones.
  EXPECT_LE(int64_t{maxIdle} * 4194304, 16 * 1024 * 1024);
  Clock::Advance(UtilObjectPool<BaseMemoryBlock>::kIdleWindowMs);
  {
    // One of the ten is taken and nine stay idle for a whole window. After its return those nine
    // are down to maxIdle and it is kept as well: with a limit of 4, that is others + 5.
    BaseMemoryBlock held(4194304, kMakeOwning);  // its take ends the window that saw the bursts
    Clock::Advance(UtilObjectPool<BaseMemoryBlock>::kIdleWindowMs);
  }  // and it comes back after a window in which nine lay idle
  EXPECT_EQ(factory->Count(7, true), others + maxIdle + 1)
      << "surplus blocks are freed after a window unused (the one just returned stays)";
}

}  // namespace
}  // namespace tuvo
