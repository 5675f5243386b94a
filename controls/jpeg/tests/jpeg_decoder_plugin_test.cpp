// The decoder plug-in through its holder: load failures by name, good,
// broken and oversized pictures.
#include "controls/jpeg/jpeg_decoder_plugin.h"

#include <gtest/gtest.h>

#include "controls/jpeg/tests/jpeg_test_support.h"

namespace tuvo::controls {
namespace {

using test::Jpeg;
using test::TestPicture;

TEST(JpegDecoderPluginTest, LoadFailuresNameWhatIsMissing) {
  struct Case {
    std::string library;
    std::string error;
  };
  // The error text names IFJPEGX.SPI whichever library was asked for. The partial plug-in exports
  // the other three functions, so only GetPicture can be reported missing.
  for (const Case& c : {Case{"no-such-plugin.SPI", "Can't Find IFJPEGX.SPI"},
                        Case{"partial-plugin.SPI", "Can't Find GetPicture() from IFJPEGX.SPI"},
                        Case{kJpegPluginName, ""}}) {
    CJpegDecoderPlugin plugin(c.library);
    EXPECT_EQ(plugin.Load(), c.error) << c.library;
    EXPECT_EQ(plugin.Loaded(), c.error.empty()) << c.library;
    QImage picture;
    if (!plugin.Loaded()) {
      // Without a loaded library Decode must still return an error code.
      EXPECT_NE(plugin.Decode(reinterpret_cast<const uint8_t*>("x"), 1, picture), 0);
    }
  }
}

// The SOF0 size fields of a baseline JPEG made by Qt.
void SetDimensions(std::string& jpeg, int width, int height) {
  // After the two marker bytes come two of length and one of precision, so the height starts at
  // offset 5 and the width at 7, high byte first: 60000 is 0xEA60, stored as EA 60.
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
}

TEST(JpegDecoderPluginTest, DecodesGoodPicturesAndRefusesBrokenOnes) {
  CJpegDecoderPlugin plugin;
  ASSERT_EQ(plugin.Load(), "");
  // The odd width matters: 321 pixels take 963 bytes, padded to 964 in the plug-in's rows, so a
  // wrong row step would skew the picture.
  const QImage original = TestPicture(321, 241);
  const std::string good = Jpeg(original, 95);

  QImage picture;
  ASSERT_EQ(plugin.Decode(reinterpret_cast<const uint8_t*>(good.data()), good.size(), picture), 0);
  EXPECT_EQ(picture.size(), QSize(321, 241));
  // Orientation and channel order: the quarters keep their colours.
  EXPECT_LT(test::MeanChannelDifference(picture, original), 4);

  std::string corrupt = good;
  // Overwrites 64 bytes in place, leaving the length as it was. The plug-in treats libjpeg's
  // warnings about damaged data as failures.
  for (size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 64; ++i) corrupt[i] = static_cast<char>(0xFF);
  std::string huge = good;
  // Only the header claims 3,600,000,000 pixels; the plug-in checks the size before it allocates
  // the rows.
  SetDimensions(huge, 60000, 60000);
  std::string wide = good;
  // 16385 x 16 is just 262160 pixels, so this case is aimed at the limit on a side, not at the
  // pixel count.
  SetDimensions(wide, 16385, 16);
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c : {Case{"truncated header", good.substr(0, 100)}, Case{"not a JPEG", std::string(500, 'x')},
                        Case{"empty", std::string()}, Case{"corrupt body", corrupt},
                        Case{"60000x60000 header", huge}, Case{"too wide", wide}}) {
    QImage out;
    EXPECT_NE(plugin.Decode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out), 0) << c.what;
    // A refused picture must leave the output image null, with no partly decoded rows.
    EXPECT_TRUE(out.isNull()) << c.what;
  }
}

// The next picture of a stream is written over the image of the last one
// when nothing else holds it; an image still held elsewhere (a surface
// being shown) keeps what it showed.
TEST(JpegDecoderPluginTest, NextPictureReusesItsImageButNeverAHeldOne) {
  CJpegDecoderPlugin plugin;
  ASSERT_EQ(plugin.Load(), "");
  const QImage red = TestPicture(320, 240, QColor(200, 40, 40));
  const QImage blue = TestPicture(320, 240, QColor(40, 40, 200));
  const std::string redJpeg = Jpeg(red, 95);
  const std::string blueJpeg = Jpeg(blue, 95);
  const auto decode = [&plugin](const std::string& jpeg, QImage& into) {
    return plugin.Decode(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), into);
  };

  QImage picture;
  ASSERT_EQ(decode(redJpeg, picture), 0);
  // constBits does not detach the image, so reading the address leaves its storage alone. The
  // pointer is only compared later, as the pixels behind it change.
  const uchar* pixels = picture.constBits();
  ASSERT_EQ(decode(blueJpeg, picture), 0);
  EXPECT_EQ(picture.constBits(), pixels);
  EXPECT_LT(test::MeanChannelDifference(picture, blue), 4);

  // Copying a QImage shares its pixels, so picture is no longer the sole holder and the next
  // decode must write to other storage.
  const QImage held = picture;
  ASSERT_EQ(decode(redJpeg, picture), 0);
  EXPECT_LT(test::MeanChannelDifference(picture, red), 4);
  EXPECT_LT(test::MeanChannelDifference(held, blue), 4);
  // The plug-in delivers 24-bit rows; the holder's image has 32 bits per pixel.
  EXPECT_EQ(picture.format(), QImage::Format_RGB32);
}

TEST(JpegDecoderPluginTest, TwentyMegabytePictureDecodes) {
  // A real picture carried with 20 MB of application segments.
  const std::string base = Jpeg(TestPicture(320, 240));
  // The first two bytes are the start-of-image marker, which must stay in front of the added
  // segments.
  std::string big = base.substr(0, 2);
  // The length field 0xFFFF counts its own two bytes, which leaves 65533 for the payload. Each
  // segment is 65537 bytes with its marker, so the loop adds 320 of them.
  const std::string segment = std::string("\xFF\xEF\xFF\xFF", 4) + std::string(65533, 'a');
  while (big.size() < 20u * 1024 * 1024) big += segment;
  // The rest of the real picture follows, so the decoder must skip all the segments to reach it.
  big += base.substr(2);
  CJpegDecoderPlugin plugin;
  ASSERT_EQ(plugin.Load(), "");
  QImage picture;
  ASSERT_EQ(plugin.Decode(reinterpret_cast<const uint8_t*>(big.data()), big.size(), picture), 0);
  EXPECT_EQ(picture.size(), QSize(320, 240));
}

}  // namespace
}  // namespace tuvo::controls
