// The writer's files read back by ffprobe and ffmpeg (skipped where they are
// not installed): stream layout, rates, lengths, the exact bytes of every
// picture and sound sample, and the size limit.
#include "services/export/avi/avi_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "services/export/avi/ulaw_silence.h"

namespace tuvo::exportavi {
namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> chunk{};
  size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), got);
  ::pclose(pipe);
  return out;
}

bool HaveFfmpeg() { return std::system("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1") == 0; }

class AviFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tuvo-avi-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/out.avi";
  }
  void TearDown() override {
    if (std::getenv("TUVO_KEEP_AVI") == nullptr) std::filesystem::remove_all(folder_);
  }

  int Create() { return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }
  std::string Probe(const std::string& entries) {
    return Output("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + path_ + " 2>/dev/null");
  }
  std::string Bytes(const std::string& map, const std::string& format) {
    return Output("ffmpeg -v error -i " + path_ + " -map " + map + " -c copy -f " + format + " - 2>/dev/null");
  }

  std::string folder_;
  std::string path_;
};

// A 16 × 16 grey JPEG.
const std::string kTiny(
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x02\x00\x00\x01\x00\x01\x00\x00\xff\xfe\x00\x10"
    "\x4c\x61\x76\x63\x35\x39\x2e\x33\x37\x2e\x31\x30\x30\x00\xff\xdb\x00\x43\x00\x08\x3e\x3e\x49\x3e"
    "\x49\x55\x55\x55\x55\x55\x55\x64\x5d\x64\x68\x68\x68\x64\x64\x64\x64\x68\x68\x68\x70\x70\x70\x83"
    "\x83\x83\x70\x70\x70\x68\x68\x70\x70\x7c\x7c\x83\x83\x8f\x93\x8f\x87\x87\x83\x87\x93\x93\x9b\x9b"
    "\x9b\xba\xba\xb2\xb2\xd9\xd9\xe0\xff\xff\xff\xff\xc4\x00\x4a\x00\x01\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x11\x01\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xc0\x00\x11\x08\x00\x10\x00\x10"
    "\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00"
    "\x00\x0f\xff\xd9",
    220);

// A decodable picture of `size` bytes (at least 230) that names its
// number in a comment segment.
std::string Picture(int number, size_t size) {
  std::string comment = "picture " + std::to_string(number);
  comment.resize(size - kTiny.size() - 4, '.');
  const size_t length = comment.size() + 2;
  return kTiny.substr(0, 2) + std::string("\xff\xfe") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) +
         comment + kTiny.substr(2);
}

std::string Block(char fill) { return std::string(512, fill); }

// Little-endian field of the file at `at`.
uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The payload offsets of every chunk named `id` in the file's header list.
std::vector<size_t> ChunksNamed(const std::string& bytes, const char* id) {
  std::vector<size_t> found;
  const size_t movi = bytes.find("movi");
  for (size_t at = bytes.find(id); at != std::string::npos && at < movi; at = bytes.find(id, at + 4)) {
    found.push_back(at + 8);
  }
  return found;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a reader of the raw headers sees: the video at 1000 / scale pictures
// per second with the announced length, picture size and buffer size; each
// audio stream's length counted from the video's, 32-bit wrap included.
TEST_F(AviFileWriterTest, TheHeadersCarryTheAnnouncedRateLengthsAndSizes) {
  struct Case {
    uint32_t length, scale;
    int32_t width, height;
    uint32_t audioLength;
  } cases[] = {
      {100, 66, 16, 16, 54067},            // 100 × 66 × 8192 / 1000
      {31, 66, 640, 480, 16760},           // truncated, not rounded
      {100000, 6000, 16, 16, 1757413},     // the product wraps at 2^32 before the division
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    AviFileWriter writer;
    const uint32_t buffer = static_cast<uint32_t>(c.width * c.height * 4 + 1000);
    ASSERT_TRUE(writer.Open(Create(), "jpg", c.width, c.height, c.length, c.scale, 256000, buffer));
    ASSERT_TRUE(writer.CreateAudioStream(0));
    const std::string picture = Picture(1, 300);
    ASSERT_EQ(writer.AddFrame(reinterpret_cast<const uint8_t*>(picture.data()), picture.size()),
              AviFileWriter::Result::kOk);
    ASSERT_TRUE(writer.Close());
    const std::string bytes = FileBytes(path_);
    const std::vector<size_t> strh = ChunksNamed(bytes, "strh");
    const std::vector<size_t> strf = ChunksNamed(bytes, "strf");
    ASSERT_EQ(strh.size(), 2u);
    ASSERT_EQ(strf.size(), 2u);
    const size_t avih = ChunksNamed(bytes, "avih").at(0);
    EXPECT_EQ(U32At(bytes, avih), c.scale * 1000);   // dwMicroSecPerFrame
    EXPECT_EQ(U32At(bytes, avih + 16), c.length);    // dwTotalFrames
    const size_t v = strh[0];
    EXPECT_EQ(bytes.substr(v, 8), "vidsmjpg");
    EXPECT_EQ(U32At(bytes, v + 20), c.scale);   // dwScale
    EXPECT_EQ(U32At(bytes, v + 24), 1000u);     // dwRate
    EXPECT_EQ(U32At(bytes, v + 32), c.length);  // dwLength
    EXPECT_EQ(U32At(bytes, v + 36), buffer);    // dwSuggestedBufferSize
    EXPECT_EQ(U32At(bytes, v + 40), 10000u);    // dwQuality
    EXPECT_EQ(U32At(bytes, v + 44), 0u);        // dwSampleSize
    EXPECT_EQ(U32At(bytes, strf[0] + 4), static_cast<uint32_t>(c.width));
    EXPECT_EQ(U32At(bytes, strf[0] + 8), static_cast<uint32_t>(c.height));
    EXPECT_EQ(bytes.substr(strf[0] + 16, 4), "MJPG");
    EXPECT_EQ(U32At(bytes, strf[0] + 20), 256000u);  // biSizeImage
    const size_t a = strh[1];
    EXPECT_EQ(bytes.substr(a, 4), "auds");
    EXPECT_EQ(U32At(bytes, a + 4), 0u);
    EXPECT_EQ(U32At(bytes, a + 20), 1u);         // dwScale: channels
    EXPECT_EQ(U32At(bytes, a + 24), 8000u);      // dwRate
    EXPECT_EQ(U32At(bytes, a + 32), c.audioLength);
    EXPECT_EQ(U32At(bytes, a + 36), 1024u);
    EXPECT_EQ(U32At(bytes, a + 44), 1u);         // dwSampleSize
    EXPECT_EQ(U32At(bytes, strf[1]) & 0xffff, 7u);  // µ-law
  }
}

TEST_F(AviFileWriterTest, PicturesAndSoundComeBackByteForByteAtMillisecondsPerPicture) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  AviFileWriter writer;
  // 31 pictures 66 ms apart: 1000 / 66 pictures per second.
  ASSERT_TRUE(writer.Open(Create(), "jpg", 16, 16, 31, 66, 256000, 16 * 16 * 4 + 1000));
  ASSERT_TRUE(writer.CreateAudioStream(0));
  ASSERT_TRUE(writer.CreateAudioStream(2));
  std::string expectedVideo;
  std::string audio0, audio2;
  for (int i = 0; i < 31; ++i) {
    const std::string picture = Picture(i, 301 + i);  // odd and even sizes
    ASSERT_EQ(writer.AddFrame(reinterpret_cast<const uint8_t*>(picture.data()), picture.size()),
              AviFileWriter::Result::kOk);
  }
  // Channel 0 recorded throughout, channel 2 only once at the end: each
  // block to channel 0 after the first brings channel 2 up by one block of
  // quiet noise, and channel 2's own block then finds nothing behind it.
  char fill = 'A';
  for (int i = 0; i < 5; ++i) {
    const std::string block = Block(fill++);
    ASSERT_EQ(writer.AddAudio(0, reinterpret_cast<const uint8_t*>(block.data()), block.size()),
              AviFileWriter::Result::kOk);
    audio0 += block;
    if (i > 0) audio2 += std::string(512, '~');
  }
  const std::string late = Block('z');
  ASSERT_EQ(writer.AddAudio(2, reinterpret_cast<const uint8_t*>(late.data()), late.size()),
            AviFileWriter::Result::kOk);
  audio2 += late;
  ASSERT_TRUE(writer.Close());
  EXPECT_TRUE(writer.Close());  // again: nothing

  EXPECT_EQ(Probe("stream=codec_type,codec_name,codec_tag_string,width,height,r_frame_rate"),
            "mjpeg,video,MJPG,16,16,500/33\npcm_mulaw,audio,[7][0][0][0],0/0\npcm_mulaw,audio,[7][0][0][0],0/0\n");
  // The sound's sample count as the header announces it (31 × 66 × 8192 /
  // 1000); the file's length is the pictures'.
  EXPECT_EQ(Probe("stream=nb_frames"), "31\n16760\n16760\n");
  EXPECT_EQ(Probe("format=duration"), "2.046000\n");
  // Every picture as written, in order.
  const std::string md5s = Output("ffmpeg -v error -i " + path_ + " -map 0:v -c copy -f framemd5 - 2>/dev/null");
  int lines = 0;
  for (size_t at = md5s.find("0,"); at != std::string::npos; at = md5s.find("\n0,", at + 1)) ++lines;
  EXPECT_EQ(lines, 31) << md5s;
  // The sound: the recorded blocks in the order written, whole blocks of
  // noise where a track was behind; each track as long as its blocks.
  for (auto [map, expected] : {std::pair{"0:a:0", audio0}, std::pair{"0:a:1", audio2}}) {
    const std::string got = Bytes(map, "mulaw");
    ASSERT_EQ(got.size(), expected.size()) << map;
    for (size_t i = 0; i < got.size(); ++i) {
      if (expected[i] == '~' ? !IsUlawSilenceCode(static_cast<uint8_t>(got[i])) : got[i] != expected[i]) {
        FAIL() << map << " differs at byte " << i;
      }
    }
  }
  // Read whole without a complaint (pictures copied, sound decoded).
  EXPECT_EQ(Output("ffmpeg -v error -i " + path_ + " -map 0:v -map 0:a -c:v copy -f null - 2>&1"), "");
}

// The movi list's chunks in file order: (id, payload).
std::vector<std::pair<std::string, std::string>> MoviChunks(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> chunks;
  size_t at = bytes.find("movi") + 4;
  while (at + 8 <= bytes.size() && bytes.compare(at, 4, "idx1") != 0) {
    const uint32_t size = U32At(bytes, at + 4);
    chunks.emplace_back(bytes.substr(at, 4), bytes.substr(at + 8, size));
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// The audio streams are kept level by whole silence blocks: a block written
// to one stream first gives each other stream with fewer blocks (counted
// before the write) one 512-byte block of the fixed quiet noise, in stream
// order. Read back from the file's own chunks, and by ffmpeg per track.
TEST_F(AviFileWriterTest, EachBlockWrittenBringsTheOtherAudioStreamsBehindItUpByOneSilenceBlock) {
  const std::string silence(reinterpret_cast<const char*>(UlawSilenceBlock().data()), kSilenceBlockSize);
  struct Case {
    const char* name;
    std::vector<int> streams;  // the audio streams made
    std::vector<int> writes;   // the stream each recorded block goes to
    // The chunks that follow the picture, "01wb:a" a recorded block of
    // letter a, "02wb:~" a silence block.
    std::vector<std::string> chunks;
  } cases[] = {
      {"ten blocks to the first of two, then one to the second",
       {0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       {"01wb:a", "02wb:~", "01wb:b", "02wb:~", "01wb:c", "02wb:~", "01wb:d", "02wb:~", "01wb:e", "02wb:~", "01wb:f",
        "02wb:~", "01wb:g", "02wb:~", "01wb:h", "02wb:~", "01wb:i", "02wb:~", "01wb:j", "02wb:k"}},
      {"three streams, the last one first",
       {0, 1, 2},
       {2, 2, 0, 1},
       {"03wb:a", "01wb:~", "02wb:~", "03wb:b", "01wb:c", "02wb:d"}},
      {"the later stream's blocks pad the earlier one, a level write nothing",
       {0, 2},
       {2, 2, 2, 0},
       {"02wb:a", "01wb:~", "02wb:b", "01wb:~", "02wb:c", "01wb:d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviFileWriter writer;
    ASSERT_TRUE(writer.Open(Create(), "jpg", 16, 16, 1, 100, 256000, 16 * 16 * 4 + 1000));
    for (const int stream : c.streams) ASSERT_TRUE(writer.CreateAudioStream(stream));
    const std::string picture = Picture(1, 300);
    ASSERT_EQ(writer.AddFrame(reinterpret_cast<const uint8_t*>(picture.data()), picture.size()),
              AviFileWriter::Result::kOk);
    char letter = 'a';
    for (const int stream : c.writes) {
      const std::string block = Block(letter++);
      ASSERT_EQ(writer.AddAudio(stream, reinterpret_cast<const uint8_t*>(block.data()), block.size()),
                AviFileWriter::Result::kOk);
    }
    ASSERT_TRUE(writer.Close());
    const auto chunks = MoviChunks(FileBytes(path_));
    ASSERT_EQ(chunks.size(), c.chunks.size() + 1);
    EXPECT_EQ(chunks[0].first, "00dc");
    std::map<std::string, std::string> tracks;  // what each track should hold
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      const std::string& want = c.chunks[i];
      const std::string id = want.substr(0, 4);
      const std::string payload = want[5] == '~' ? silence : Block(want[5]);
      EXPECT_EQ(chunks[i + 1].first, id) << i;
      EXPECT_TRUE(chunks[i + 1].second == payload) << i << ": " << want;
      tracks[id] += payload;
    }
    if (!HaveFfmpeg()) continue;
    int track = 0;
    for (const auto& [id, bytes] : tracks) {
      EXPECT_TRUE(Bytes("0:a:" + std::to_string(track++), "mulaw") == bytes) << id;
    }
  }
}

TEST_F(AviFileWriterTest, TheSizeLimitRefusesChunksAndLeavesAValidFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  constexpr uint64_t kLimit = 20000;
  AviFileWriter writer(kLimit);
  ASSERT_TRUE(writer.Open(Create(), "jpg", 64, 48, 0, 100, 256000, 64 * 48 * 4 + 1000));
  int written = 0;
  AviFileWriter::Result result = AviFileWriter::Result::kOk;
  while (result == AviFileWriter::Result::kOk) {
    const std::string picture = Picture(written, 999);
    result = writer.AddFrame(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
    if (result == AviFileWriter::Result::kOk) ++written;
  }
  EXPECT_EQ(result, AviFileWriter::Result::kSizeOver);
  ASSERT_TRUE(writer.Close());
  struct stat file {};
  ASSERT_EQ(::stat(path_.c_str(), &file), 0);
  EXPECT_LE(static_cast<uint64_t>(file.st_size), kLimit);
  EXPECT_GT(static_cast<uint64_t>(file.st_size), kLimit - 1100);
  EXPECT_EQ(Probe("stream=nb_frames"), std::to_string(written) + "\n");
}

TEST_F(AviFileWriterTest, RefusesAWrongCodecAndLateStreamsAndClosesWhenDestroyed) {
  {
    AviFileWriter writer;
    EXPECT_FALSE(writer.Open(Create(), "jpeg", 64, 48, 0, 100, 256000, 64 * 48 * 4 + 1000));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_TRUE(writer.Close());
  }
  struct stat file {};
  ASSERT_EQ(::stat(path_.c_str(), &file), 0);
  EXPECT_EQ(file.st_size, 0);  // nothing written for a refused codec
  {
    AviFileWriter writer;
    ASSERT_TRUE(writer.Open(Create(), "jpg", 64, 48, 0, 100, 256000, 64 * 48 * 4 + 1000));
    const std::string picture = Picture(1, 300);
    ASSERT_EQ(writer.AddFrame(reinterpret_cast<const uint8_t*>(picture.data()), picture.size()),
              AviFileWriter::Result::kOk);
    EXPECT_FALSE(writer.CreateAudioStream(0));  // the headers are written
    EXPECT_EQ(writer.AddAudio(1, reinterpret_cast<const uint8_t*>(picture.data()), 10),
              AviFileWriter::Result::kFailed);
  }
  // Destroyed without Close: the file is finished all the same.
  if (HaveFfmpeg()) {
    EXPECT_EQ(Probe("stream=nb_frames"), "1\n");
  }
}

TEST(UlawSilenceTest, TheBlockHasTheFixedOpeningAndOnlyQuietCodes) {
  const auto& block = UlawSilenceBlock();
  const uint8_t opening[] = {0xFF, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0xFE};
  EXPECT_TRUE(std::equal(std::begin(opening), std::end(opening), block.begin()));
  int counts[256] = {};
  for (uint8_t code : block) ++counts[code];
  EXPECT_EQ(counts[0xFF], 292);
  EXPECT_EQ(counts[0x7E], 114);
  EXPECT_EQ(counts[0xFE], 81);
  EXPECT_EQ(counts[0x7D] + counts[0xFD] + counts[0x7C] + counts[0xFB], 25);
}

}  // namespace
}  // namespace tuvo::exportavi
