/*
 * Builds tiny JPEG byte strings in memory and checks the size JpegPictureSize reads from them.
 * Segment and FrameBody make the marked pieces, Jpeg puts start, scan and end markers around them,
 * and SizeOf hands the bytes over. One test expects exact sizes, the other expects no answer. No
 * string holds real picture data, so only the segment walk is exercised.
 */
#include "services/export/avi/jpeg_picture_size.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvo::exportavi {
namespace {

using namespace std::string_literals;

// The length counts its own two bytes and the body but not the marker: a 9-byte frame body gives
// 11, stored as 00 0B.
std::string Segment(uint8_t marker, const std::string& body) {
  const size_t length = body.size() + 2;
  return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length)} +
         body;
}

// A frame header body: precision, height, width, one component.
std::string FrameBody(int width, int height) {
  // Height goes before width, high byte first: 640 × 480 becomes 01 E0 02 80.
  return std::string{8, static_cast<char>(height >> 8), static_cast<char>(height), static_cast<char>(width >> 8),
                     static_cast<char>(width), 1, 1, 0x11, 0};
}

// The s suffix keeps the bytes after the embedded zero; a plain literal would end at it.
std::string Jpeg(const std::string& segments) { return "\xff\xd8" + segments + "\xff\xda\x00\x02\xff\xd9"s; }

std::optional<PictureSize> SizeOf(const std::string& bytes) {
  return JpegPictureSize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(JpegPictureSizeTest, FindsTheFrameHeaderOfEveryKindBehindOtherSegments) {
  // Taking the first FF C0 found anywhere would give this 160 × 120 instead of 800 × 600.
  const std::string thumbnail = Jpeg(Segment(0xC0, FrameBody(160, 120)));
  struct Case {
    const char* what;
    std::string bytes;
    int width, height;
  } cases[] = {
      {"baseline", Jpeg(Segment(0xC0, FrameBody(640, 480))), 640, 480},
      {"odd size", Jpeg(Segment(0xC0, FrameBody(161, 121))), 161, 121},
      {"progressive", Jpeg(Segment(0xC2, FrameBody(1920, 1080))), 1920, 1080},
      {"lossless arithmetic", Jpeg(Segment(0xCB, FrameBody(7, 9))), 7, 9},
      // The thumbnail's own frame header inside APP1 is not the picture's.
      {"EXIF thumbnail", Jpeg(Segment(0xE1, std::string("Exif\0\0", 6) + thumbnail) + Segment(0xC0, FrameBody(800, 600))), 800, 600},
      {"tables first", Jpeg(Segment(0xDB, std::string(65, '\1')) + Segment(0xC4, FrameBody(1, 1)) +
                            Segment(0xCC, "\1\2") + Segment(0xC1, FrameBody(320, 240))),
       320, 240},
      {"fill bytes and restart markers", "\xff\xd8\xff\xff\xd0" + Segment(0xC0, FrameBody(33, 44)), 33, 44},
  };
  for (const Case& c : cases) {
    const auto size = SizeOf(c.bytes);
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(size.has_value()) << c.what;
    EXPECT_EQ(size->width, c.width) << c.what;
    EXPECT_EQ(size->height, c.height) << c.what;
  }
}

TEST(JpegPictureSizeTest, AnswersNothingForWhatIsNoUsableJpeg) {
  // A good header follows several of the broken starts, so skipping ahead to it would wrongly
  // yield 640 × 480.
  const std::string frame = Segment(0xC0, FrameBody(640, 480));
  const std::string cases[] = {
      "",
      "\xff\xd8",
      "GIF89a" + frame,
      "\xff\xd8" + std::string("no marker here") + frame,
      Jpeg(Segment(0xC0, FrameBody(0, 480))),            // zero width
      "\xff\xd8" + frame.substr(0, 6),                    // cut inside the header
      "\xff\xd8\xff\xe0\x00\x01"s + frame,                 // length below 2
      "\xff\xd8\xff\xe0\xff\xf0"s + frame,                 // length past the end
      "\xff\xd8\xff\xda\x00\x02"s + frame,                 // scan data before any frame header
      "\xff\xd8\xff\xc0\x00\x05\x08\x01\x00"s,             // frame header too short
  };
  for (const std::string& bytes : cases) EXPECT_FALSE(SizeOf(bytes).has_value()) << bytes.size();
}

}  // namespace
}  // namespace tuvo::exportavi
