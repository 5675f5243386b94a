// The picture format and the stream request: the rate tables, the start
// code search, and the bounds of the length a picture's head declares.
#include "services/device-family/wire/jpeg_picture_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tuvo {
namespace {

TEST(JpegFrameRateTest, RatesMapToTheDeviceTables) {
  struct Case {
    int32_t rate;
    bool eModel;
    bool under1Fps;
    int32_t expected;
  };
  // A positive rate goes up to the next one its table holds: 7 gives 10 for cameras and encoders
  // but 8 for the (E) model. Negative rates move away from zero in the same way, so -7 gives -10,
  // and that table is shared by both kinds. A rate outside its table falls back to 1.
  const Case cases[] = {
      // camera / encoder table
      {1, false, false, 1}, {3, false, false, 3}, {4, false, false, 5}, {5, false, false, 5}, {6, false, false, 6},
      {7, false, false, 10}, {10, false, false, 10}, {11, false, false, 15}, {15, false, false, 15},
      {16, false, false, 30}, {20, false, false, 30}, {30, false, false, 30},
      // (E)-model table
      {4, true, false, 4}, {6, true, false, 6}, {7, true, false, 8}, {8, true, false, 8}, {9, true, false, 12},
      {12, true, false, 12}, {13, true, false, 25}, {20, true, false, 25}, {30, true, false, 25},
      // slower than one picture a second: only with under1Fps
      {-7, false, false, 1}, {-7, false, true, -10}, {-7, true, true, -10}, {-2, false, true, -2},
      {-3, false, true, -3}, {-4, false, true, -5}, {-5, false, true, -5}, {-6, false, true, -10},
      {-11, false, true, -15}, {-16, false, true, -20}, {-21, false, true, -30}, {-31, false, true, -60},
      {-60, false, true, -60},
      // out of every table
      {-61, false, true, 1}, {-1, false, true, 1}, {0, false, true, 1}, {31, false, true, 1}, {31, true, false, 1},
      {0, false, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapJpegFrameRate(c.rate, c.eModel, c.under1Fps), c.expected)
        << "rate " << c.rate << " eModel " << c.eModel << " under1Fps " << c.under1Fps;
  }
}

TEST(JpegStreamRequestTest, EncoderNamesTheInputCamerasAskForJpeg) {
  // The input is counted from 0 in the call and from 1 in the request, so 2 is sent as input=3.
  EXPECT_EQ(JpegStreamRequest("tuvo.com.kd-109", 2, 30, "qvga", "198.18.0.5").value_or("<none>"),
            "GET /api/video?input=3&framerate=30&framesize=qvga HTTP/1.1\r\nHost: 198.18.0.5\r\n\r\n");
  // This form carries neither the input nor the frame size, although both are passed in; a
  // negative rate is written with its sign.
  EXPECT_EQ(JpegStreamRequest("tuvo.com.kd-113", 2, -10, "qvga", "198.18.0.5").value_or("<none>"),
            "GET /api/video?encode=jpeg&framerate=-10 HTTP/1.1\r\nHost: 198.18.0.5\r\n\r\n");
  // A frame size or address that could add header lines is never sent, nor a
  // request beyond its 200 bytes.
  EXPECT_FALSE(JpegStreamRequest("tuvo.com.kd-109", 0, 5, "qvga\r\nX-Evil: 1", "198.18.0.5"));
  EXPECT_FALSE(JpegStreamRequest("tuvo.com.kd-109", 0, 5, "qvga", "198.18.0.5\r\nX: y"));
  // The 45 bytes before the frame size and its 150 letters make 195, so the rest of the request
  // line already passes 200.
  EXPECT_FALSE(JpegStreamRequest("tuvo.com.kd-109", 0, 5, std::string(150, 'x'), "198.18.0.5"));
}

// A picture head as the devices write it, `total` bytes long.
std::vector<uint8_t> Picture(int32_t total, const char* sizeField = nullptr) {
  // At least 600 bytes are made, so Picture(512) declares 512 but returns 600. This leaves room
  // for the fixed fields, the last of which ends at byte 137.
  std::vector<uint8_t> p(static_cast<std::size_t>(std::max(total, 600)), ' ');
  p[0] = 0xFF;
  p[1] = 0xD8;
  std::memcpy(p.data() + 6, "JFIF", 4);
  std::memcpy(p.data() + 33, "size", 4);
  char digits[16];
  // Eleven digits with leading zeros, 2000 becoming 00000002000; the terminating NUL makes 12
  // bytes and fits the buffer.
  std::snprintf(digits, sizeof digits, "%011d", total);
  // Exactly 11 bytes are copied, so a sizeField passed in must be at least that long. It replaces
  // the declared size without changing the real one.
  std::memcpy(p.data() + 40, sizeField != nullptr ? sizeField : digits, 11);
  std::memcpy(p.data() + 108, "timestamp", 9);
  std::memcpy(p.data() + 120, "20261217103000123", 17);
  p[p.size() - 2] = 0xFF;
  p[p.size() - 1] = 0xD9;
  return p;
}

TEST(JpegPictureHeadTest, SizeFieldIsBoundedBeforeAnythingIsKept) {
  struct Case {
    const char* name;
    std::vector<uint8_t> picture;
    int32_t expected;
  };
  // The tag is compared with its case, so upper-case letters count as no tag.
  std::vector<uint8_t> noTag = Picture(2000);
  std::memcpy(noTag.data() + 33, "SIZE", 4);
  // Both bounds are inclusive: 512 and 4194304 are taken, 511 and 4194305 give 0. Spaces are
  // accepted in front of the digits but not between them. The eleven nines exceed 32 bits and have
  // to give 0, not a wrapped number.
  const Case cases[] = {
      {"plain", Picture(2000), 2000},
      {"smallest", Picture(512), 512},
      {"under 512", Picture(600, "00000000511"), 0},
      {"largest block", Picture(600, "00004194304"), 4194304},
      {"above the largest block", Picture(600, "00004194305"), 0},
      {"huge", Picture(600, "99999999999"), 0},
      {"letters", Picture(600, "0000size000"), 0},
      {"sign", Picture(600, "-0000001000"), 0},
      {"right-aligned with spaces", Picture(600, "       1000"), 1000},
      {"spaces only", Picture(600, "           "), 0},
      {"space inside", Picture(600, "0000 001000"), 0},
      {"no tag", noTag, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(JpegSizeField(c.picture.data()), c.expected) << c.name;
  EXPECT_EQ(JpegTimeStampField(Picture(2000).data()).value_or("<none>"), "20261217103000123");
  std::vector<uint8_t> noStamp = Picture(2000);
  // One changed letter of the label is enough for the time stamp to count as absent.
  noStamp[108] = 'T';
  EXPECT_FALSE(JpegTimeStampField(noStamp.data()));
}

TEST(JpegPictureHeadTest, StartCodeSearchWaitsSkipsAndFinds) {
  const std::vector<uint8_t> good = Picture(2000);
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The junk is longer than 512 bytes, so a search through it alone gets past the minimum length
  // and answers -1, not -2.
  const std::vector<uint8_t> junk(700, 0x11);
  const std::vector<uint8_t> noJfif = [] {
    std::vector<uint8_t> p(40, 0x22);
    p[3] = 0xFF;
    p[4] = 0xD8;  // a start code without "JFIF" behind it
    return p;
  }();
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t expected;
  };
  // A result of -2 asks for more data, -1 means no start code was found, and anything else is an
  // offset. In the third case the head lies behind 700 + 40 = 740 bytes. In the fourth the data is
  // 1000 bytes long, but just 300 of them follow the start code, so the search waits. A refused
  // head is skipped, and the good one behind it is found at 600.
  const Case cases[] = {
      {"under 512 in all", std::vector<uint8_t>(good.begin(), good.begin() + 511), -2},
      {"at the start", good, 0},
      {"behind junk and a lone start code", join({junk, noJfif, good}), 740},
      {"start code with too little behind it", join({junk, std::vector<uint8_t>(good.begin(), good.begin() + 300)}), -2},
      {"no start code", junk, -1},
      {"a head with a huge size is passed over", join({Picture(600, "99999999999"), good}), 600},
      {"a head under 512 bytes is passed over", join({Picture(600, "00000000300"), good}), 600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JpegStartCodePos(c.data.data(), static_cast<int32_t>(c.data.size())), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tuvo
