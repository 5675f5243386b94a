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
  EXPECT_EQ(list.Read(piece, 0), -4);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
}  // namespace tuvo::rec::test
