/*
 * Exercises a queue of memory blocks that is emptied from the front in pieces unrelated to the
 * block sizes. One test drains it with Read, which moves bytes into the caller's block. The other
 * pairs Peek, which only shows spans, with Consume, which then drops as many bytes as were really
 * written.
 */
#include "services/rec/store/memory_block_allay.h"

#include <gtest/gtest.h>

#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

std::string Text(BaseMemoryBlock& block) {
  return std::string(reinterpret_cast<char*>(block.GetData()), block.GetDataSize());
}

TEST(MemoryBlockAllayTest, ReadMovesFrontBytesAcrossBlockBoundsWithoutLosingAny) {
  tuvo::test::EnsureCoreSetup();
  MemoryBlockAllay list;
  list.Add(Block("abc"));
  list.Add(Block("defghij"));
  list.Add(Block("k"));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetTotalSize(), 11);
  BaseMemoryBlock piece(256, kMakeOwning);
  std::string all;
  while (list.GetTotalSize() > 0) {
    ASSERT_EQ(list.Read(piece, 4), 1);
    ASSERT_LE(piece.GetDataSize(), 4);
    all += Text(piece);
  }
  EXPECT_EQ(all, "abcdefghijk");
  EXPECT_EQ(list.GetCount(), 3);  // the count is the file's dataNum, not what is left
  // Asking for zero bytes gives -4, not the 1 of a successful read.
  EXPECT_EQ(list.Read(piece, 0), -4);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(MemoryBlockAllayTest, PeekShowsFrontBytesInPlaceAndConsumeDropsAPartialWrite) {
  tuvo::test::EnsureCoreSetup();
  MemoryBlockAllay list;
  const BaseMemoryBlock second = Block("defghij");
  list.Add(Block("abc"));
  list.Add(second);
  std::vector<MemoryBlockAllay::Span> spans;
  // Holds spans by reference, so it shows the latest Peek; the bar after each span makes the block
  // bounds visible.
  auto shown = [&spans] {
    std::string text;
    for (const auto& s : spans) text += std::string(reinterpret_cast<const char*>(s.data), s.size) + "|";
    return text;
  };
  EXPECT_EQ(list.Peek(5, spans), 5);
  EXPECT_EQ(shown(), "abc|de|");
  EXPECT_EQ(spans[1].data, const_cast<BaseMemoryBlock&>(second).GetData()) << "no copy";
  // Takes "abc" and the "d" of the next block, so 10 - 4 = 6 bytes stay, in one span.
  list.Consume(4);  // a write that took only four bytes
  EXPECT_EQ(list.GetTotalSize(), 6);
  EXPECT_EQ(list.Peek(100, spans), 6);
  EXPECT_EQ(shown(), "efghij|");
  list.Consume(6);
  EXPECT_EQ(list.Peek(100, spans), 0);
}

}  // namespace
}  // namespace tuvo::rec::test
