/*
 * Checks the mu-law encoder and decoder against fixed values, against each other over all 256
 * codes, and against ffmpeg where it is installed. The round trip starts from codes, because
 * encoding loses precision and samples would not come back unchanged.
 */
#include "platform/audio/g711.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

// The pairs cover both signs of zero, clipping and rounding: 32767 and 32124 share the code 0x80,
// and 1000 encodes to 0xCE, which decodes to 988.
TEST(Mulaw, EncodesAndDecodesTheReferenceValues) {
  struct Case {
    int16_t sample;
    uint8_t code;
  };
  for (const Case& c : {Case{0, 0xFF}, Case{-1, 0x7F}, Case{32767, 0x80}, Case{-32768, 0x00}, Case{1000, 0xCE},
                        Case{-1000, 0x4E}, Case{32124, 0x80}, Case{-32124, 0x00}}) {
    EXPECT_EQ(MulawEncode(c.sample), c.code) << c.sample;
  }
  struct Decoded {
    uint8_t code;
    int16_t sample;
  };
  for (const Decoded& d : {Decoded{0x00, -32124}, Decoded{0x7F, 0}, Decoded{0x80, 32124}, Decoded{0xFF, 0},
                           Decoded{0xCE, 988}, Decoded{0x4E, -988}}) {
    EXPECT_EQ(MulawDecode(d.code), d.sample) << int(d.code);
  }
}

TEST(Mulaw, EveryCodeSurvivesDecodingAndEncodingAgain) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    // 0x7F and 0xFF both decode to 0, which encodes as positive zero.
    const uint8_t expected = c == 0x7F ? 0xFF : c;
    EXPECT_EQ(MulawEncode(MulawDecode(c)), expected) << code;
  }
  // Encoding is monotonic over the whole sample range.
  int previous = -1;
  // The counter is an int because an int16_t could never pass 32767 to end the loop.
  for (int s = -32768; s <= 32767; ++s) {
    // Codes fall as samples rise within each half's positive side, so that side is flipped: 0x00
    // ranks 0, 0x7F 127, 0xFF 128 and 0x80 255.
    const uint8_t code = MulawEncode(static_cast<int16_t>(s));
    // Rank from the most negative code (0x00) to the most positive (0x80).
    const int rank = code >= 0x80 ? 128 + (0xFF - code) : code;
    // An assertion, so that the first step backwards ends the test instead of filling the log.
    ASSERT_GE(rank, previous) << s;
    previous = rank;
  }
}

// Every code decoded by an outside decoder: the same 16-bit values.
TEST(Mulaw, DecodingEqualsFfmpegByteForByte) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const auto dir = test::TestRoot();
  const std::string in = (dir / "codes.ulaw").string();
  const std::string out = (dir / "codes.s16").string();
  {
    // The inner scope closes the file, which flushes all 256 codes before ffmpeg reads them.
    std::ofstream file(in, std::ios::binary);
    for (int code = 0; code < 256; ++code) file.put(static_cast<char>(code));
  }
  // The output keeps the input's rate and channel, so each code gives exactly one sample. The
  // single quotes keep a path with spaces in one piece.
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f mulaw -ar 8000 -ac 1 -i '" + in +
                              "' -f s16le -acodec pcm_s16le '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream file(out, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 512u);
  for (int code = 0; code < 256; ++code) {
    // The casts to unsigned stop a negative char from spreading its sign over the other byte. Code
    // 0x00 arrives as 0x84 0x82, low byte first, which makes 0x8284, or -32124.
    const auto theirs = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * code]) |
                                             (static_cast<uint8_t>(bytes[2 * code + 1]) << 8));
    EXPECT_EQ(MulawDecode(static_cast<uint8_t>(code)), theirs) << code;
  }
}

}  // namespace
}  // namespace tuvo
