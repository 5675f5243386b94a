/*
 * Drives the datagram parser and the picture assembler with packets built in memory, so no socket
 * is needed. The first three tests call the free parsing functions and compare keys, last flags,
 * payload ranges and declared sizes. The fixture tests feed an assembler, mostly through Drain,
 * which runs BeginDrain, then Add for each datagram, then Assemble. Packets left over from one
 * Drain wait in the assembler for the next, and several tests depend on that.
 */
#include "services/device-family/objects/multicast_picture_assembler.h"

#include <gtest/gtest.h>

#include "services/device-family/objects/multicast_datagram.h"
#include "services/device-family/objects/tests/multicast_test_packets.h"

namespace tuvo::test {
namespace {

using Kind = MulticastPictureAssembler::Result::Kind;

// Every accepted row must give back the same five payload bytes, whatever surrounds them. For
// "everything" the payload starts at 12 + 15 * 4 + 4 + 1 * 4 = 80, and the four padding bytes
// after it must not be counted.
TEST(MulticastDatagramTest, RtpHeaders) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
    uint16_t key;
    bool last;
  };
  // The top two bits of the first byte hold the RTP version, so 0x40 says 1 where 2 is required.
  std::vector<uint8_t> badVersion = RtpPacket(7, false, data);
  badVersion[0] = 0x40;
  // Claims three sources, 12 bytes, in a packet that ends right after its 12-byte fixed header.
  std::vector<uint8_t> sourcesPastEnd = RtpPacket(7, false, {});
  sourcesPastEnd[0] |= 0x03;
  // The extension announces three words, but the cut leaves only 8 of their 12 bytes and no
  // payload.
  std::vector<uint8_t> extensionPastEnd = RtpPacket(7, false, data, {0, 3, 0});
  extensionPastEnd.resize(12 + 4 + 8);
  // The packet is 12 + 5 + 2 = 19 bytes long, so a padding count of 40 reaches back before its
  // start.
  std::vector<uint8_t> paddingTooLong = RtpPacket(7, false, data, {0, -1, 2});
  paddingTooLong.back() = 40;
  // The padding count includes its own byte, so zero is invalid while the padding bit is set.
  std::vector<uint8_t> paddingZero = RtpPacket(7, false, data, {0, -1, 2});
  paddingZero.back() = 0;
  const Case cases[] = {
      {"plain", RtpPacket(0x1234, false, data), true, 0x1234, false},
      {"marker", RtpPacket(0xFFFF, true, data), true, 0xFFFF, true},
      {"sources", RtpPacket(9, false, data, {3, -1, 0}), true, 9, false},
      {"extension", RtpPacket(9, false, data, {0, 2, 0}), true, 9, false},
      {"empty extension", RtpPacket(9, false, data, {0, 0, 0}), true, 9, false},
      {"padding", RtpPacket(9, true, data, {0, -1, 3}), true, 9, true},
      {"everything", RtpPacket(9, true, data, {15, 1, 4}), true, 9, true},
      {"short", std::vector<uint8_t>(11, 0x80), false, 0, false},
      {"version", badVersion, false, 0, false},
      {"sources past end", sourcesPastEnd, false, 0, false},
      {"extension past end", extensionPastEnd, false, 0, false},
      {"padding too long", paddingTooLong, false, 0, false},
      {"padding zero", paddingZero, false, 0, false},
  };
  for (const Case& c : cases) {
    const auto packet = ParseMulticastDatagram(MulticastFamily::kRtp, c.bytes.data(), c.bytes.size());
    ASSERT_EQ(packet.has_value(), c.valid) << c.name;
    // A rejected datagram has no fields to compare, so the key and last values in those rows are
    // only placeholders.
    if (!packet) continue;
    EXPECT_EQ(packet->key, c.key) << c.name;
    EXPECT_EQ(packet->last, c.last) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(c.bytes.begin() + static_cast<long>(packet->dataOffset),
                                   c.bytes.begin() + static_cast<long>(packet->dataOffset + packet->dataLength)),
              data)
        << c.name;
  }
}

TEST(MulticastDatagramTest, CameraBlockHeaders) {
  // Writes four little-endian 16-bit fields over a 0x55 filler. The length must be at least 20,
  // because byte 19 is written without a check.
  auto block = [](uint16_t number, uint16_t code, uint16_t at16, uint16_t at18, size_t length) {
    std::vector<uint8_t> b(length, 0x55);
    b[0] = static_cast<uint8_t>(number);
    b[1] = static_cast<uint8_t>(number >> 8);
    b[2] = static_cast<uint8_t>(code);
    b[3] = static_cast<uint8_t>(code >> 8);
    b[16] = static_cast<uint8_t>(at16);
    b[17] = static_cast<uint8_t>(at16 >> 8);
    b[18] = static_cast<uint8_t>(at18);
    b[19] = static_cast<uint8_t>(at18 >> 8);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
    uint16_t key;
    bool last;
    size_t offset;
  };
  // With code 252 the key is the number shifted by six plus the field at 16, so 5 and 2 give 322,
  // and the block is last when the fields at 16 and 18 match. Codes 3 and 191 expect data at 8 and
  // a key without the field at 16; 191 is not last even with matching fields. 1025 << 6 is 65600,
  // which wraps to 64 in the 16-bit key. Lengths of 27 and 28 matter because the long header needs
  // 28 bytes.
  const Case cases[] = {
      {"long header middle", block(5, 252, 2, 7, 40), true, (5 << 6) | 2, false, 28},
      {"long header last", block(5, 252, 7, 7, 40), true, (5 << 6) | 7, true, 28},
      {"short header", block(1025, 3, 0, 0, 30), true, static_cast<uint16_t>(1025 << 6), true, 8},
      {"never last", block(5, 191, 4, 4, 30), true, 5 << 6, false, 8},
      {"too short", std::vector<uint8_t>(19, 0), false, 0, false, 0},
      {"long header cut", block(5, 252, 7, 7, 27), false, 0, false, 0},
  };
  for (const Case& c : cases) {
    const auto packet = ParseMulticastDatagram(MulticastFamily::kCameraBlock, c.bytes.data(), c.bytes.size());
    ASSERT_EQ(packet.has_value(), c.valid) << c.name;
    if (!packet) continue;
    EXPECT_EQ(packet->key, c.key) << c.name;
    EXPECT_EQ(packet->last, c.last) << c.name;
    EXPECT_EQ(packet->dataOffset, c.offset) << c.name;
  }
}

TEST(MulticastDatagramTest, DeclaredSize) {
  struct Case {
    MulticastFamily family;
    std::string text;
    int32_t size;
  };
  // A missing size gives -1, but a size text without digits gives 0. The families differ on long
  // numbers: kRtp saturates at the 32-bit maximum, while kCameraBlock keeps the first ten digits.
  const Case cases[] = {
      {MulticastFamily::kRtp, "xx size = 4000\r\n", 4000},
      {MulticastFamily::kRtp, "no size here", -1},
      {MulticastFamily::kRtp, "size = ", 0},
      {MulticastFamily::kRtp, "size = 99999999999999", 2147483647},
      {MulticastFamily::kCameraBlock, "size = 123456789012345", 1234567890},
      {MulticastFamily::kCameraBlock, "size = -12", -12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeclaredPictureSize(c.family, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.size)
        << c.text;
  }
}

class AssemblerTest : public ::testing::Test {
 protected:
  void Add(const std::vector<uint8_t>& datagram) { assembler_.Add(datagram.data(), datagram.size()); }
  // BeginDrain has to come before the Adds, as it opens the pass that Assemble then closes. The
  // results of the single Adds are dropped here; a test that needs them calls assembler_ directly.
  MulticastPictureAssembler::Result Drain(const std::vector<std::vector<uint8_t>>& datagrams) {
    assembler_.BeginDrain();
    for (const auto& d : datagrams) Add(d);
    return assembler_.Assemble();
  }
  MulticastPictureAssembler assembler_{MulticastFamily::kRtp};
};

TEST_F(AssemblerTest, APictureInThreePieces) {
  const auto picture = TestPicture(4000);
  auto packets = RtpPicture(100, picture, 3);
  // Copied before the erase, which would otherwise shift packet 102 into this place.
  const auto missing = packets[1];
  packets.erase(packets.begin() + 1);
  EXPECT_EQ(Drain(packets).kind, Kind::kNothing);
  EXPECT_EQ(assembler_.FailedAssemblies(), 1);
  const auto result = Drain({missing});  // a failed pass makes the next one try again
  ASSERT_EQ(result.kind, Kind::kPicture);
  EXPECT_EQ(result.picture, picture);
  EXPECT_EQ(assembler_.Waiting(), 0u);
  EXPECT_FALSE(result.lostFrom);
}

// The first picture ends at key 99, so 100 is expected next. Key 101 is held back, and the
// complete picture at 103 to 105 is delivered instead, with lostFrom naming 100, the first key
// that was skipped.
TEST_F(AssemblerTest, ALaterPictureGoesFirstAndTheGapIsReported) {
  EXPECT_EQ(Drain(RtpPicture(96, TestPicture(300), 4)).kind, Kind::kPicture);  // ends at 99
  auto first = RtpPicture(100, TestPicture(4000), 3);
  EXPECT_EQ(Drain({first[0], first[2]}).kind, Kind::kNothing);
  const auto second = TestPicture(2000, 0x77);
  const auto result = Drain(RtpPicture(103, second, 3));
  ASSERT_EQ(result.kind, Kind::kPicture);
  EXPECT_EQ(result.picture, second);
  ASSERT_TRUE(result.lostFrom);
  EXPECT_EQ(*result.lostFrom, 100);
  EXPECT_EQ(assembler_.Waiting(), 0u);  // 100 and 102 went with it
  EXPECT_EQ(Drain({first[1]}).kind, Kind::kNothing);  // too late: no first packet any more
}

// RtpPicture wraps the key in 16 bits, so the marker packet has key 0. Ordering by plain number
// would put it ahead of 65534 and the picture would never join up.
TEST_F(AssemblerTest, KeysWrapInsideAPicture) {
  const auto picture = TestPicture(3000);
  auto packets = RtpPicture(65534, picture, 3);  // 65534, 65535, 0
  std::swap(packets[0], packets[2]);            // arrival order does not matter
  const auto result = Drain(packets);
  ASSERT_EQ(result.kind, Kind::kPicture);
  EXPECT_EQ(result.picture, picture);
  EXPECT_EQ(result.first, 65534);
  EXPECT_EQ(result.last, 0);
  const auto next = Drain(RtpPicture(1, TestPicture(500), 2));
  ASSERT_EQ(next.kind, Kind::kPicture);
  EXPECT_FALSE(next.lostFrom);  // 0 then 1: nothing lost across the wrap
}

// The same packet is both the start and the end of the picture, so no neighbour is needed.
TEST_F(AssemblerTest, APictureInOneDatagramCompletes) {
  const auto picture = TestPicture(700);
  const auto result = Drain({RtpPacket(5, true, picture)});
  ASSERT_EQ(result.kind, Kind::kPicture);
  EXPECT_EQ(result.picture, picture);
}

TEST_F(AssemblerTest, SizesDecideWhatIsSent) {
  struct Case {
    const char* name;
    std::vector<uint8_t> last;  // appended to a first packet holding TestPicture(1000) minus its end
    Kind kind;
    size_t size;
  };
  auto picture = TestPicture(1000);
  // These 998 bytes still declare a size of 1000, so the second packet alone decides the outcome:
  // two more bytes fit exactly, five give 1003 and are cut back to 1000, and one gives 999, which
  // is an error.
  const std::vector<uint8_t> body(picture.begin(), picture.end() - 2);
  const Case cases[] = {
      {"exact", {0xFF, 0xD9}, Kind::kPicture, 1000},
      {"trailing bytes cut at the end mark", {0xFF, 0xD9, 0, 0, 0}, Kind::kPicture, 1000},
      {"too long without end mark", {0xFF, 0xD8, 0}, Kind::kSizeError, 0},
      {"too short", {0xFF}, Kind::kSizeError, 0},
  };
  for (const Case& c : cases) {
    // Each row reuses keys 10 and 11, so it needs an assembler that has not seen them.
    MulticastPictureAssembler assembler(MulticastFamily::kRtp);
    const auto first = RtpPacket(10, false, body);
    const auto last = RtpPacket(11, true, c.last);
    assembler.Add(first.data(), first.size());
    assembler.Add(last.data(), last.size());
    const auto result = assembler.Assemble();
    EXPECT_EQ(result.kind, c.kind) << c.name;
    EXPECT_EQ(result.picture.size(), c.size) << c.name;
    // A picture with a wrong size is used up like a good one, so its packets do not stay to be
    // tried again.
    EXPECT_EQ(assembler.Waiting(), 0u) << c.name;
  }
  // Start marks and the marker bit make this complete, but without a size text there is nothing to
  // check its length against.
  std::vector<uint8_t> noSize = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  EXPECT_EQ(Drain({RtpPacket(40, true, noSize)}).kind, Kind::kSizeError);
}

TEST_F(AssemblerTest, AtMostEightyPacketsWaitAndDuplicatesAreDropped) {
  const auto packet = RtpPacket(500, false, {1, 2, 3});
  EXPECT_TRUE(assembler_.Add(packet.data(), packet.size()));
  EXPECT_FALSE(assembler_.Add(packet.data(), packet.size()));
  // Keys 500 to 699 are 200 distinct packets. None has the marker, so no picture can complete and
  // only the limit removes them.
  for (uint16_t key = 501; key < 700; ++key) Add(RtpPacket(key, false, {1}));
  EXPECT_EQ(assembler_.Waiting(), MulticastPictureAssembler::kMaxWaiting);
  // The newest stayed: a picture right after them still completes.
  const auto result = Drain(RtpPicture(700, TestPicture(100), 1));
  EXPECT_EQ(result.kind, Kind::kPicture);
}

}  // namespace
}  // namespace tuvo::test
