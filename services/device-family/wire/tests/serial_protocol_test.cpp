/*
 * Checks both directions of the serial camera protocol: the bytes sent for a request, and the
 * reading of the camera's answer. The frame tests compare bytes as hex text for a variant, code
 * and value, then sweep extreme values over the variants. The reply tests feed a SerialReplyReader
 * in pieces, take the finished bytes from Reply, and let ReadValue join their 7-bit groups into a
 * number. SerialReplyValue turns such a number back into system units, which is tested on its own.
 */
#include "services/device-family/wire/serial_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tuvo {
namespace {

std::string Hex(const SerialFrame& f) {
  std::string out;
  // Room for a space, two digits and the terminating NUL.
  char b[4];
  for (std::size_t i = 0; i < f.size(); ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", f[i]);
    out += b;
  }
  return out;
}

// The bytes each request sends, per variant (golden; the camera peer in
// tools/kdsim accepts every one of them).
struct FrameCase {
  int variant;
  int code;
  // The first of the request's two numbers; the test passes 0 for the second.
  int32_t w;
  const char* bytes;
};
// The first byte is 0x80 plus the number of bytes behind it, and values travel in 7-bit groups,
// highest first. Pan 35999 for variant 6 is 02 19 1F: 2 * 16384 + 25 * 128 + 31. Variant 1 sends a
// fifth of it, 7199, as 38 1F. Zoom for variant 2 runs backwards: 10000 is sent as 32 and 0 as
// 6120. The last row shows 99 clamped to the same byte as 10.
const FrameCase kFrames[] = {
    {1, 1, 0, "82 03 04"},       {6, 2, 0, "82 03 05"},       {3, 3, 0, "82 03 02"},
    {1, 4, 35999, "84 43 04 38 1F"},  {6, 4, 35999, "85 43 04 02 19 1F"}, {6, 4, 36000, "83 43 04 00"},
    {2, 4, 9000, "84 43 04 0C 40"},   {3, 4, 9000, "84 43 04 05 50"},     {4, 4, 100, "83 43 04 11"},
    {5, 4, 100, "83 43 04 11"},       {7, 4, 9000, "83 43 04 00"},        {0, 4, 9000, "83 43 04 00"},
    {2, 5, 10000, "83 43 02 20"},     {2, 5, 0, "84 43 02 2F 68"},        {1, 5, 10000, "84 43 02 01 2A"},
    {3, 5, 0, "84 43 02 0A 36"},      {4, 5, 0, "84 43 02 19 51"},        {5, 5, 0, "84 43 02 18 51"},
    {6, 5, 0, "84 43 02 15 6C"},      {7, 5, 0, "83 43 02 00"},           {2, 5, 20000, "83 43 02 20"},
    {1, 7, 0, "83 42 04 00"},   {1, 8, 0, "83 42 04 01"},   {2, 9, 0, "83 42 05 00"},   {2, 10, 0, "83 42 05 01"},
    {3, 11, 0, "83 42 06 00"},  {3, 12, 0, "83 42 06 01"},  {4, 13, 0, "83 42 19 00"},  {4, 14, 0, "83 42 19 01"},
    {2, 15, 10, "83 45 00 1E"}, {2, 15, 0, "83 45 00 10"},  {1, 15, 10, "83 45 00 03"}, {7, 15, 10, "83 45 00 00"},
    {6, 16, 5, "83 45 01 18"},  {5, 17, 0, "82 45 02"},     {3, 18, 8, "83 45 03 1E"},  {4, 19, 1, "83 45 04 10"},
    {6, 20, 0, "82 45 05"},     {7, 21, 9, "83 45 09 03"},  {1, 22, 10, "83 45 0A 03"}, {2, 23, 0, "82 45 0B"},
    {3, 24, 0, "82 45 1F"},     {5, 25, 6, "83 45 0C 02"},  {7, 25, 6, "83 45 0C 00"},  {1, 26, 10, "83 45 0D 03"},
    {4, 27, 0, "82 45 0E"},     {2, 15, 99, "83 45 00 1E"},
};

TEST(SerialProtocolTest, RequestFramesOfEveryVariant) {
  for (const FrameCase& c : kFrames) {
    const auto frame = SerialRequestFrame(c.variant, c.code, c.w, 0);
    // An assertion that stops the test, because the next line reads the optional.
    ASSERT_TRUE(frame) << c.code;
    EXPECT_EQ(Hex(*frame), c.bytes) << "variant " << c.variant << " code " << c.code << " w " << c.w;
  }
  EXPECT_FALSE(SerialRequestFrame(1, 6, 0, 0)) << "positions come from the session's table";
  EXPECT_FALSE(SerialRequestFrame(1, 0, 0, 0));
  EXPECT_FALSE(SerialRequestFrame(1, 28, 0, 0));
}

TEST(SerialProtocolTest, TiltFramesAndClamping) {
  // Variant 3 sends 2500 as 01 48, which is 128 + 72 = 200. For variant 6 the huge tilt stops at
  // 7D 00, which is 125 * 128 = 16000.
  const struct {
    int variant;
    int32_t tilt;
    const char* bytes;
  } cases[] = {
      {1, 300, "83 43 05 64"},     {2, 4500, "84 43 05 0C 40"}, {3, 2500, "84 43 05 01 48"},
      {6, -1000, "84 43 05 03 74"}, {6, 9000, "84 43 05 4E 10"}, {7, 100, "83 43 05 00"},
      {1, -300, "83 43 05 00"},     {6, 2000000000, "84 43 05 7D 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(SerialTiltFrame(c.variant, c.tilt)), c.bytes) << c.variant << " " << c.tilt;
  // Whatever a client asks, no data byte reaches 0x80.
  for (int variant = 0; variant <= 7; ++variant) {
    // 35999 and 36000 lie on either side of the pan limit, and the two extremes of int32_t would
    // expose a conversion that overflows before it clamps.
    for (int32_t v : {INT32_MIN, -1, 0, 35999, 36000, 99999, INT32_MAX}) {
      for (const SerialFrame& f : {SerialPanFrame(variant, v), SerialTiltFrame(variant, v), SerialZoomFrame(variant, v)}) {
        // Starts at 1 because the first byte has its high bit set on purpose.
        for (std::size_t i = 1; i < f.size(); ++i) EXPECT_LT(f[i], 0x80) << variant << " " << v;
        EXPECT_EQ(f[0] - 0x80u, f.size() - 1) << "byte 0 counts the bytes that follow";
      }
    }
  }
}

TEST(SerialProtocolTest, ReplyValuesBackInSystemUnits) {
  // Scaling can lose the remainder: variant 1 sends pan 35999 as 7199, which comes back as 7199 *
  // 5 = 35995. Variants 0 and 7 give 0 here whatever the camera answered.
  const struct {
    int variant;
    int code;
    uint32_t n;
    int32_t value;
  } cases[] = {
      {6, 1, 35999, 35999}, {2, 1, 1600, 9000}, {1, 1, 7199, 35995}, {3, 2, 200, 2500}, {6, 2, 500, -500},
      {1, 3, 170, 10000},   {2, 3, 32, 10000},  {2, 3, 6120, 0},     {7, 1, 99, 0},     {0, 3, 99, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialReplyValue(c.variant, c.code, c.n), c.value) << c.variant << " " << c.code;
  EXPECT_EQ(SerialVariantOfModel("KP-205"), 6);
  EXPECT_EQ(SerialVariantOfModel("KR-301"), 7);
  EXPECT_EQ(SerialVariantOfModel("kp-205"), 0) << "model texts compare exactly";
}

TEST(SerialProtocolTest, QueryRepliesAreReassembledAtEveryOffset) {
  // 0x85 announces five more bytes, so the reply is 7 bytes long, the reader's maximum. The groups
  // 02 19 1F carry 35999.
  const std::vector<uint8_t> reply = {0xA0, 0x85, 0x43, 0x04, 0x02, 0x19, 0x1F};
  for (std::size_t cut = 1; cut < reply.size(); ++cut) {
    SerialReplyReader reader;
    ASSERT_EQ(reader.Append(reply.data(), cut, true), SerialReplyReader::Result::kNeedMore) << cut;
    ASSERT_EQ(reader.Append(reply.data() + cut, reply.size() - cut, true), SerialReplyReader::Result::kComplete);
    uint32_t n = 0;
    ASSERT_TRUE(SerialReplyReader::ReadValue(reader.Reply(), 0x04, n));
    EXPECT_EQ(n, 35999U);
  }
  SerialReplyReader plain;
  // Only 0xA0 opens a longer reply, so this byte completes the reply even though a query was
  // asked.
  const uint8_t refused[] = {0xA1};
  EXPECT_EQ(plain.Append(refused, 1, true), SerialReplyReader::Result::kComplete) << "a refusal is one byte";
  const uint8_t accepted[] = {0xA0, 0xA0};
  // Without a query the first byte is the whole reply, and the second stays pending. The same
  // reader is used again, so a size of 1 also shows that the refusal before it was replaced, not
  // extended.
  EXPECT_EQ(plain.Append(accepted, 2, false), SerialReplyReader::Result::kComplete);
  EXPECT_EQ(plain.Reply().size(), 1U);
  uint32_t n = 0;
  EXPECT_FALSE(SerialReplyReader::ReadValue({0xA0, 0x83, 0x43, 0x05, 0x10}, 0x04, n)) << "another axis";
}

// Only an accepted query whose second byte is 0x82-0x85 announces value
// bytes; any other second byte, 0x86-0xFF included, makes a reply of two
// bytes, complete at once rather than waiting for up to 129 that never come.
TEST(SerialProtocolTest, TheSecondByteAnnouncesALengthOnlyFrom0x82To0x85) {
  // The size counts 0xA0, the head and the bytes it announces: 0x82 gives 1 + 1 + 2 = 4.
  const struct {
    uint8_t head;
    std::size_t size;
  } cases[] = {{0x82, 4}, {0x85, 7}, {0x86, 2}, {0x87, 2}, {0x90, 2}, {0xFF, 2}, {0x81, 2}, {0x00, 2}};
  for (const auto& c : cases) {
    // One byte more than the reply needs, to show that the surplus does not end up in it.
    std::vector<uint8_t> bytes(c.size + 1, 0x11);
    bytes[0] = 0xA0;
    bytes[1] = c.head;
    SerialReplyReader reader;
    if (c.size > 2) {
      ASSERT_EQ(reader.Append(bytes.data(), c.size - 1, true), SerialReplyReader::Result::kNeedMore) << int{c.head};
      // These two bytes are the last of the reply and the surplus one.
      ASSERT_EQ(reader.Append(bytes.data() + c.size - 1, 2, true), SerialReplyReader::Result::kComplete);
    } else {
      ASSERT_EQ(reader.Append(bytes.data(), c.size + 1, true), SerialReplyReader::Result::kComplete) << int{c.head};
    }
    EXPECT_EQ(reader.Reply().size(), c.size) << int{c.head};
  }
}

}  // namespace
}  // namespace tuvo
