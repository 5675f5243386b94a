/*
 * Checks how UtilSspCodec turns the header in a memory block into values and back. Decoding adds
 * to the values it is given and stops at the first complete header; encoding appends to the block
 * or leaves it as it was. Each decode starts afresh, so a header split over two blocks is not
 * joined. The fixture sets up SSP first and gives every test its own codec and empty values.
 */
#include "framework/transport/ssp/util_ssp_codec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/transport/ssp/tests/ssp_fixture.h"

namespace tuvo {
namespace {

// Capacity is separate from size because encode appends into the free room behind the bytes. The
// bytes must fit into the capacity; the copy does not check it.
BaseMemoryBlock CodecBlock(std::string_view bytes, int32_t capacity = 2048) {
  BaseMemoryBlock block(capacity, kMakeShared);
  std::memcpy(block.GetBuffer(), bytes.data(), bytes.size());
  block.SetData(nullptr, static_cast<int32_t>(bytes.size()));
  return block;
}

std::string BlockText(BaseMemoryBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
}

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureSspSetup(); }
  UtilSspCodec codec_{0, 0, kMakeShared};
  UtilValues values_{0, kValuesFlat, kMakeShared};
};

TEST_F(CodecTest, DecodeAddsTheFirstHeadersValues) {
  values_.PutValue("/kept", UtilTypedValue(BaseString("yes"), 0, kMakeOwning));
  // The text before "SSP" is skipped. Decoding ends with the length line and does not wait for
  // five payload bytes, so the second header is never reached and cannot change the interface to
  // y.
  BaseMemoryBlock block = CodecBlock("junk SSP/1.0/12 SET x a=1 last\r\n length=5\r\nSSP/1.0 KEEP y\r\n\r\n");
  ASSERT_TRUE(codec_.decode(values_, block));
  EXPECT_STREQ(values_.GetStringPtr("/kept"), "yes") << "not cleared first";
  EXPECT_STREQ(values_.GetStringPtr("/header/session"), "12");
  EXPECT_STREQ(values_.GetStringPtr("/command"), "SET");
  EXPECT_STREQ(values_.GetStringPtr("/param/last"), "") << "the codec keeps a bare name before CR LF";
  EXPECT_STREQ(values_.GetStringPtr("/data/length"), "5");
  EXPECT_EQ(values_.GetStringPtr("/interface"), std::string("x")) << "only the first header";
}

TEST_F(CodecTest, DecodeOfAnIncompleteHeaderKeepsWhatWasRead) {
  BaseMemoryBlock block = CodecBlock("SSP/1.0 SET x a=1 b=");
  // The block ends inside a parameter, so no header completes. Values go into the target as they
  // are read, which is why a=1 is there despite the false result; callers must not take the values
  // as whole then.
  EXPECT_FALSE(codec_.decode(values_, block));
  EXPECT_STREQ(values_.GetStringPtr("/param/a"), "1");
  // Nothing of the failed block carries over into the next decode.
  UtilValues fresh(0, kValuesFlat, kMakeShared);
  BaseMemoryBlock next = CodecBlock("2\r\n\r\n");
  // If the reader state were kept, these bytes would finish the header as b=2.
  EXPECT_FALSE(codec_.decode(fresh, next));
  EXPECT_EQ(fresh.GetStringPtr("/param/b"), nullptr);
}

TEST_F(CodecTest, EncodeAppendsOrRefusesWhole) {
  values_.PutValue("/command", UtilTypedValue(BaseString("SET"), 0, kMakeOwning));
  values_.PutValue("/param/a", UtilTypedValue(BaseString("b c"), 0, kMakeOwning));
  BaseMemoryBlock block = CodecBlock("head|");
  ASSERT_TRUE(codec_.encode(values_, block));
  EXPECT_EQ(BlockText(block), "head|SSP/1.0 SET unknown a=\"b c\"\r\n\r\n");

  // The smallest block class holds 256 bytes.
  BaseMemoryBlock full = CodecBlock(std::string(240, 'x'), 256);
  // The header takes 31 bytes and only 256 - 240 = 16 are free.
  EXPECT_FALSE(codec_.encode(values_, full));
  EXPECT_EQ(full.GetDataSize(), 240) << "never cut";

  values_.PutValue("/param/bad", UtilTypedValue(BaseString("\r\n"), 0, kMakeOwning));
  BaseMemoryBlock refused = CodecBlock("");
  // The line break in the text makes the writer refuse before anything reaches the block.
  EXPECT_FALSE(codec_.encode(values_, refused));
  EXPECT_EQ(refused.GetDataSize(), 0);
}

TEST_F(CodecTest, EncodeAndDecodeAgree) {
  values_.PutValue("/header/vertion", UtilTypedValue(BaseString("1.0"), 0, kMakeOwning));
  values_.PutValue("/command", UtilTypedValue(BaseString("REPORT"), 0, kMakeOwning));
  values_.PutValue("/interface", UtilTypedValue(BaseString("control.event"), 0, kMakeOwning));
  values_.PutValue("/param/time", UtilTypedValue(BaseString("20261217 10:30"), 0, kMakeOwning));
  values_.PutValue("/param/on", UtilTypedValue(true, 0, kMakeOwning));
  BaseMemoryBlock block = CodecBlock("");
  ASSERT_TRUE(codec_.encode(values_, block));
  UtilValues back(0, kValuesFlat, kMakeShared);
  ASSERT_TRUE(codec_.decode(back, block));
  EXPECT_STREQ(back.GetStringPtr("/param/time"), "20261217 10:30");
  // The type is lost on the way: a bool goes out unquoted and comes back as the string "true".
  EXPECT_STREQ(back.GetStringPtr("/param/on"), "true");
  EXPECT_STREQ(back.GetStringPtr("/interface"), "control.event");
}

TEST_F(CodecTest, EmptyHandleAnswersFalse) {
  // A default-constructed handle has no implementation behind it. Values and block are both valid
  // here, so the handle alone causes the false result.
  UtilSspCodec empty;
  BaseMemoryBlock block = CodecBlock("SSP KEEP x\r\n\r\n");
  EXPECT_FALSE(empty.decode(values_, block));
  EXPECT_FALSE(empty.encode(values_, block));
}

}  // namespace
}  // namespace tuvo
