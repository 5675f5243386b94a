// The command codec against datagrams written out byte by byte.
#include "services/com-brevlinks/codec/com_brev_brevlinks_command.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/base/object/util_factory_setups.h"
#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes each word low byte first, so 0x7FFF becomes FF 7F and the cases below can be given as
// word values.
Bytes Words(std::initializer_list<uint16_t> words) {
  Bytes b;
  for (uint16_t w : words) {
    b.push_back(static_cast<uint8_t>(w & 0xFF));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  return b;
}

// Copies the bytes out, so the result can be compared with a literal and does not depend on the
// block.
Bytes Of(BaseMemoryBlock& block) {
  const auto span = BytesOf(block);
  return Bytes(span.begin(), span.end());
}

class CodecTest : public ::testing::Test {
 protected:
  // The framework's start makes its data and log folders: below the test's
  // own root, set before the setups read it.
  const std::filesystem::path& root_ = test::TestRoot();
  // Has to stay between root_ and codec_: members are built in the order they are declared, and
  // the codec's constructor already uses the framework's log.
  UtilFactorySetups setups_;
  ComBrevBrevlinksCommand codec_;
};

TEST_F(CodecTest, RequestsHaveTheTypesLengthCodeAndPassword) {
  codec_.SetPassword("abcde");
  struct Case {
    int32_t type;
    uint16_t code;
    int32_t length;
    bool password;
  };
  for (const Case& c : {Case{2, 1, 4, false}, Case{3, 129, 14, true}, Case{4, 132, 14, true}, Case{5, 254, 14, true},
                        Case{12, 37, 18, true}, Case{13, 512, 12, true}, Case{19, 2304, 14, true},
                        Case{24, 238, 44, true}, Case{25, 239, 32, true}, Case{31, 41, 36, true}}) {
    // The two halves of 0x1234 differ, so a swapped byte order would show.
    BaseMemoryBlock m = codec_.MakeCommand(0x1234, c.type);
    const Bytes b = Of(m);
    // An ASSERT, because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(static_cast<int32_t>(b.size()), c.length) << c.type;
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    EXPECT_EQ(b[2] | (b[3] << 8), c.code) << c.type;
    if (c.password) {
      EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 12), Bytes({'a', 'b', 'c', 'd', 'e', ' ', ' ', ' '}));
    }
    // Everything behind the fixed part must be zero: from byte 12 with a password, from byte 4
    // without one.
    for (size_t i = c.password ? 12 : 4; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << c.type << " byte " << i;
  }
  // Camera-originated types and unknown ones: only the sequence word, length 0.
  for (int32_t type : {7, 8, 9, 21, 0, 33, -1}) {
    BaseMemoryBlock m = codec_.MakeCommand(1, type);
    EXPECT_EQ(m.GetDataSize(), 0) << type;
  }
}

TEST_F(CodecTest, PasswordIsCutToEightAndSpacePadded) {
  codec_.SetPassword("0123456789");
  BaseMemoryBlock m = codec_.MakeCommand129(7, 9);
  // Word 6 starts at byte 12, right behind the password, so the value 9 closes the 14 bytes.
  EXPECT_EQ(Of(m), Bytes({7, 0, 129, 0, '0', '1', '2', '3', '4', '5', '6', '7', 9, 0}));
  // This codec never gets a password, so its eight spaces come from the constructor.
  ComBrevBrevlinksCommand fresh;
  BaseMemoryBlock blank = fresh.MakeCommand254(1, 2);
  EXPECT_EQ(Of(blank), Bytes({1, 0, 254, 0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 2, 0}));
}

TEST_F(CodecTest, ParametersOnlyWhereTheTypeHasThem) {
  BaseMemoryBlock m = codec_.MakeCommand(1, 12);
  EXPECT_TRUE(codec_.SetParam(m, 12, 6, 0x0102));
  EXPECT_TRUE(codec_.SetParam(m, 12, 7, 0x0304));
  EXPECT_TRUE(codec_.SetParam(m, 12, 0, 9));  // the sequence word of every type
  EXPECT_FALSE(codec_.SetParam(m, 12, 9, 1));
  // The type argument decides, not the type the message was built for: type 13 has no request
  // parameter at 6, though the type 12 message has room there.
  EXPECT_FALSE(codec_.SetParam(m, 13, 6, 1));
  const Bytes b = Of(m);
  EXPECT_EQ(b[0], 9);
  // Words 6 and 7 are stored low byte first, and word 8, which nobody set, is still zero.
  EXPECT_EQ(Bytes(b.begin() + 12, b.end()), Bytes({2, 1, 4, 3, 0, 0}));
  BaseMemoryBlock serial = codec_.MakeCommand(1, 24);
  EXPECT_TRUE(codec_.SetParamByte(serial, 24, 21, 8));
  EXPECT_TRUE(codec_.SetParamByte(serial, 24, 35, 0xAA));
  // Byte 36 lies inside the 44-byte datagram, so it is the mask, ending at 35, that refuses it.
  EXPECT_FALSE(codec_.SetParamByte(serial, 24, 36, 1));
  EXPECT_EQ(Of(serial)[21], 8);
  EXPECT_EQ(Of(serial)[35], 0xAA);
}

TEST_F(CodecTest, RepliesAreJudgedByTypeAndStayInsideTheDatagram) {
  struct Case {
    Bytes reply;
    int32_t type;
    bool ok;
    int32_t status;
  };
  // ok and status are separate judgements and may differ. For type 13 with word 3 at 1, CheckReply
  // fails because it wants words 2 and 3 both zero, while the status looks at word 2 alone and
  // gives 0.
  const Case cases[] = {
      {Words({1, 0x7FFF, 0, 1}), 3, true, 0},
      {Words({1, 0x7FFF, 0, 9}), 4, true, 0},
      {Words({1, 0x7FFF, 0, 2}), 3, false, 1},
      {Words({1, 0x7FFF, 0, 3}), 3, false, 6},
      {Words({1, 0x7FFF, 0, 6}), 4, false, 7},
      {Words({1, 0xFFFF, 0, 1}), 3, false, 0},  // passes the status rules, not CheckReply
      {Words({1, 0x1234, 0, 1}), 3, false, 3},
      {Words({1, 0x7FFF, 2}), 19, false, 8},
      {Words({1, 0x7FFF, 1}), 19, false, 6},
      {Words({1, 0x7FFF, 0, 0}), 13, true, 0},
      {Words({1, 0x7FFF, 0, 1}), 13, false, 0},
      {Words({1, 0x7FFF, 0x0300}), 24, false, 7},
      {Words({1, 0x7FFF, 0x0600}), 24, false, 2},
      {Words({1, 0x7FFF, 0, 0, 3}), 25, false, 5},
      {Words({1, 0x7FFF, 0, 100}), 26, true, 1},  // accepted, yet the motor reports busy
      {Words({1, 0x7FFF, 3}), 27, false, 1},
      {Words({1, 0x7FFF, 102}), 2, false, 2},
      {Words({1, 0x7FFF, 0}), 8, false, 4},  // a camera-originated type has no status
      {Words({1, 0x7FFF}), 3, false, 2},     // the status word did not arrive: absent, not read
      {Bytes({1, 0, 0xFF}), 3, false, 3},
      {Bytes{}, 5, false, 3},
  };
  // The last two replies hold half a code word and nothing at all; both must give status 3 without
  // a read past their end.
  for (const Case& c : cases) {
    EXPECT_EQ(codec_.CheckReply(std::span<const uint8_t>(c.reply), c.type), c.ok) << c.type;
    EXPECT_EQ(codec_.GetStatus(std::span<const uint8_t>(c.reply), c.type), c.status) << c.type;
  }
}

TEST_F(CodecTest, ReplyCodesAndCameraFields) {
  const Bytes ack = Words({5, 0x7FFF, 0, 1});
  EXPECT_TRUE(codec_.CheckReplyCode(std::span<const uint8_t>(ack), 1, true, 5));
  EXPECT_FALSE(codec_.CheckReplyCode(std::span<const uint8_t>(ack), 1, true, 6));
  EXPECT_FALSE(codec_.CheckReplyCode(std::span<const uint8_t>(ack), 2, false, 0));  // no reply code
  // Eleven words, so the last one present is word 10. That lets the checks below tell a position
  // the type lacks (11) from a defined one that did not arrive (12).
  const Bytes block = Words({5, 252, 0, 0, 0, 0, 0, 0, 3, 4, 10});
  EXPECT_TRUE(codec_.CheckReplyCode(std::span<const uint8_t>(block), 8, true, 5));
  EXPECT_EQ(codec_.GetParam(std::span<const uint8_t>(block), 8, 8), 3);
  EXPECT_EQ(codec_.GetParam(std::span<const uint8_t>(block), 8, 9), 4);
  EXPECT_EQ(codec_.GetParam(std::span<const uint8_t>(block), 8, 11), 0);  // not a field of the type
  EXPECT_EQ(codec_.GetParam(std::span<const uint8_t>(block), 8, 12), 0);  // past the end
  BaseMemoryBlock empty;
  EXPECT_EQ(codec_.GetParam(empty, 8, 8), 0);
}

TEST_F(CodecTest, PayloadWindowsRefuseLengthsBeyondTheDatagram) {
  // Eight bytes of words, with length word 2 set to 4, and then four payload bytes: the claimed
  // length just fits.
  Bytes header = Words({1, 251, 4, 0});
  header.insert(header.end(), {0xFF, 0xD8, 0xFF, 0xE0});
  auto p = brevlinks::HeaderPayload(header);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->offset, 8u);
  EXPECT_EQ(p->length, 4u);
  header[4] = 5;  // one byte more than arrived
  EXPECT_FALSE(brevlinks::HeaderPayload(header));
  // Fourteen words are 28 bytes, which is where block data begins. With length word 10 at 0 this
  // is a valid, empty payload.
  Bytes block = Words({1, 252, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0});
  EXPECT_TRUE(brevlinks::BlockPayload(block));
  // Byte 20 is the low byte of word 10, so the datagram now claims one byte it does not hold.
  block[20] = 1;
  EXPECT_FALSE(brevlinks::BlockPayload(block));
  // Six bytes end long before word 10, so the length itself is absent.
  EXPECT_FALSE(brevlinks::BlockPayload(Words({1, 252, 0})));
}

}  // namespace
}  // namespace tuvo
