/*
 * Feeds the WAV parser files built in memory: valid ones in several forms, then ones damaged at a
 * single known offset. MakeWav puts a 16-byte format body at offset 20, which fixes the offsets
 * that the damage uses.
 */
#include "platform/audio/wav_file.h"

#include <gtest/gtest.h>

#include "platform/audio/tests/wav_test_files.h"

namespace tuvo {
namespace {

using test::MakeWav;

TEST(WavFile, ReadsTheFormatAndWholeFramesOfPcmFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    AudioFormat format;
    size_t frameBytes;
  };
  // The size says 3 and the fourth byte is padding. A parser that ignored it would look for the
  // next tag one byte early and miss the data chunk.
  std::vector<uint8_t> odd = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // padded odd chunk
  const Case cases[] = {
      {"16-bit mono", MakeWav({1, 2, 3, 4}), {8000, 1, 16}, 4},
      {"8-bit stereo 22050", MakeWav({1, 2, 3, 4, 5, 6}, 22050, 2, 8), {22050, 2, 8}, 6},
      {"a partial last frame is left out", MakeWav({1, 2, 3}), {8000, 1, 16}, 2},
      {"an odd-sized chunk before the data", MakeWav({9, 9}, 8000, 1, 16, odd), {8000, 1, 16}, 2},
  };
  for (const Case& c : cases) {
    std::string error;
    // The parsed sound points into c.file, which outlives it here.
    const auto sound = ParseWav(c.file, error);
    ASSERT_TRUE(sound.has_value()) << c.what << ": " << error;
    EXPECT_EQ(sound->format, c.format) << c.what;
    EXPECT_EQ(sound->frames.size(), c.frameBytes) << c.what;
  }
}

TEST(WavFile, RefusesWhatIsNotPlayablePcmAndNeverReadsPastTheEnd) {
  std::vector<uint8_t> adpcm = MakeWav({1, 2});
  // Within the file, the format code is at 20, the channel count at 22 and the bits per sample at
  // 34.
  adpcm[20] = 2;  // format code
  std::vector<uint8_t> bits24 = MakeWav({1, 2, 3});
  bits24[34] = 24;
  std::vector<uint8_t> noChannels = MakeWav({1, 2});
  noChannels[22] = 0;
  std::vector<uint8_t> hugeFormat = MakeWav({1, 2});
  // Bytes 16 to 19 hold the chunk size, low byte first, which becomes 0x7f0000ff.
  hugeFormat[16] = 0xff;
  hugeFormat[19] = 0x7f;  // the format chunk claims 2 GB
  std::vector<uint8_t> cutShort = MakeWav({1, 2, 3, 4});
  // Two of the four promised bytes remain, one whole 16-bit frame.
  cutShort.resize(cutShort.size() - 2);  // the data chunk promises more than there is
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    bool playable;
  } cases[] = {
      {"empty", {}, false},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
      {"no chunks", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
      {"not PCM", adpcm, false},
      {"24-bit", bits24, false},
      {"no channels", noChannels, false},
      {"format chunk past the end", hugeFormat, false},
      {"data cut short plays what is there", cutShort, true},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto sound = ParseWav(c.file, error);
    EXPECT_EQ(sound.has_value(), c.playable) << c.what << ": " << error;
    if (!c.playable) {
      EXPECT_FALSE(error.empty()) << c.what;
    }
    if (sound) {
      // Only the shortened file gets this far, hence the fixed size.
      EXPECT_EQ(sound->frames.size(), 2u) << c.what;
    }
  }
}

}  // namespace
}  // namespace tuvo
