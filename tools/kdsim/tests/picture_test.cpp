#include <gtest/gtest.h>

#include "picture.h"

namespace kdsim {
namespace {

PictureBody FakeBody(std::size_t n) {
  // A body as an encoder leaves it after SOI/APP0: some segment, then EOI.
  PictureBody b;
  b.bytes.assign(n, 0x11);
  b.bytes[0] = 0xFF;
  b.bytes[1] = 0xDB;
  b.bytes[n - 2] = 0xFF;
  b.bytes[n - 1] = 0xD9;
  return b;
}

TEST(Picture, FieldsSitWhereTheReceiverReadsThemAndSizeIsExact) {
  struct Case {
    std::size_t body;
    std::size_t wanted;
  };
  for (const Case c : {Case{600, 0}, Case{600, 40000}, Case{9000, 9000 + kPictureHeadSize + 2},
                       Case{5000, 200000}, Case{600, 100}}) {
    SCOPED_TRACE(testing::Message() << c.body << " -> " << c.wanted);
    const auto p = BuildPicture(FakeBody(c.body), c.wanted, "20240102030405678");
    ASSERT_GE(p.size(), kMinPictureSize);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xD8);
    EXPECT_EQ(std::string(p.begin() + 6, p.begin() + 10), "JFIF");
    EXPECT_EQ(p[p.size() - 2], 0xFF);
    EXPECT_EQ(p[p.size() - 1], 0xD9);
    EXPECT_EQ(ReadSizeField(p), static_cast<long>(p.size()));
    EXPECT_EQ(ReadStampField(p), "20240102030405678");
    EXPECT_EQ(std::string(p.begin() + 33, p.begin() + 40), "size = ");  // as the multicast receiver looks for it
    const std::size_t natural = c.body + kPictureHeadSize;
    if (c.wanted >= natural + 4) {
      EXPECT_EQ(p.size(), c.wanted);
    } else if (c.wanted > natural) {
      EXPECT_EQ(p.size(), natural + 4);  // a filler segment is never shorter than its own head
    } else {
      EXPECT_EQ(p.size(), natural);
    }
  }
}

TEST(Picture, SegmentsChainSoDecodersCanWalkThem) {
  // Walk the marker segments from SOI up to the body: a decoder must be able
  // to skip every segment we add by its length.
  const auto p = BuildPicture(FakeBody(700), 70000 + 3, "20240102030405678");
  std::size_t pos = 2;
  int segments = 0;
  while (pos + 4 <= p.size() && p[pos] == 0xFF && (p[pos + 1] == 0xE0 || p[pos + 1] == 0xFE)) {
    pos += 2 + ((p[pos + 2] << 8) | p[pos + 3]);
    ++segments;
  }
  EXPECT_GE(segments, 3);  // JFIF, the stamped comment, filler (more than one: over 64 KiB)
  ASSERT_LT(pos + 1, p.size());
  EXPECT_EQ(p[pos], 0xFF);
  EXPECT_EQ(p[pos + 1], 0xDB);  // the body follows exactly
}

TEST(Picture, ExtractBodyDropsEncoderHeadAndRejectsNonJpeg) {
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0xFF, 0xD9};
  const auto body = ExtractBody(jpeg);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->bytes, (std::vector<std::uint8_t>{0xFF, 0xDB, 0x00, 0xFF, 0xD9}));
  jpeg.back() = 0x00;
  EXPECT_FALSE(ExtractBody(jpeg));
  EXPECT_FALSE(ExtractBody(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0x10, 0xFF, 0xD9}));
}

}  // namespace
}  // namespace kdsim
