/*
 * Checks the byte layout of audio packets, the reader's recovery from stray bytes, and the
 * splitting of pictures into RTP datagrams that join up to the same bytes again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "g711.h"
#include "picture.h"
#include "rtp.h"

namespace kdsim {
namespace {

TEST(AudioPacket, LayoutIsThreeBigEndianWordsThenAudio) {
  std::array<std::uint8_t, kAudioBytes> audio;
  audio.fill(0x55);
  const auto p = BuildAudioPacket(0x01020304, audio);
  // The second word, 0x00000200, is the audio length of 512, and the third is the stamp. These 12
  // bytes and the audio make 524.
  const std::uint8_t head[] = {0, 0, 0, 0x80, 0, 0, 2, 0, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(p.data(), head, sizeof head), 0);
  EXPECT_EQ(p[12], 0x55);
  EXPECT_EQ(p.size(), 524u);
}

TEST(AudioPacket, ReaderResyncsAfterNoiseAndAcrossReads) {
  std::array<std::uint8_t, kAudioBytes> audio;
  audio.fill(0x42);
  std::vector<std::uint8_t> stream = {1, 2, 3};
  for (std::uint32_t s : {512u, 1024u}) {
    const auto p = BuildAudioPacket(s, audio);
    stream.insert(stream.end(), p.begin(), p.end());
  }
  stream.insert(stream.end(), {0, 0, 0, 0x80, 0, 0, 1, 0});  // wrong length: not a packet
  const auto p = BuildAudioPacket(1536, audio);
  stream.insert(stream.end(), p.begin(), p.end());
  AudioPacketReader reader;
  std::vector<std::uint32_t> stamps;
  // Pieces of 100 bytes are shorter than a packet of 524, so the reader must keep its state
  // between calls.
  for (std::size_t i = 0; i < stream.size(); i += 100) {
    reader.Feed(std::span(stream).subspan(i, std::min<std::size_t>(100, stream.size() - i)),
                [&](std::uint32_t stamp, std::span<const std::uint8_t> a) {
                  EXPECT_EQ(a.size(), kAudioBytes);
                  EXPECT_EQ(a[0], 0x42);
                  stamps.push_back(stamp);
                });
  }
  EXPECT_EQ(stamps, (std::vector<std::uint32_t>{512, 1024, 1536}));
  // Three leading noise bytes and the eight bytes of the false header are skipped; the audio of
  // good packets is not counted.
  EXPECT_EQ(reader.skipped_bytes(), 3u + 8u);
}

TEST(Rtp, PicturesSpanSeveralDatagramsWithMarkerOnTheLastAndWrappingSequence) {
  for (const std::size_t size : {600u, 1400u, 5000u}) {
    SCOPED_TRACE(size);
    PictureBody body;
    body.bytes.assign(size, 0);
    // FF D9 is the JPEG end marker, so the filler body ends as a picture does.
    body.bytes[size - 2] = 0xFF;
    body.bytes[size - 1] = 0xD9;
    const auto pic = BuildPicture(body, 0, "20240101000000000");
    // Starting at 65534 makes the third datagram, if there is one, wrap to sequence 0.
    RtpPacketizer rtp(65534, 7);
    const auto ds = rtp.Packetize(pic);
    ASSERT_GE(ds.size(), 2u);
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < ds.size(); ++i) {
      const auto& d = ds[i];
      EXPECT_EQ(d[0], 0x80);
      // The top bit of the second byte is the RTP marker, expected on the last datagram alone.
      EXPECT_EQ((d[1] & 0x80) != 0, i + 1 == ds.size());
      EXPECT_EQ((d[2] << 8) | d[3], (65534 + i) % 65536);
      joined.insert(joined.end(), d.begin() + kRtpHeaderSize, d.end());
    }
    EXPECT_EQ(joined, pic);
    const std::string first(ds[0].begin() + kRtpHeaderSize, ds[0].end());
    EXPECT_EQ(first.substr(0, 4), "\xFF\xD8\xFF\xE0");
    // The offset 7 steps over "size = ". The number must equal the length of the whole picture,
    // header included.
    EXPECT_EQ(std::stol(first.substr(first.find("size = ") + 7)), static_cast<long>(pic.size()));
  }
}

}  // namespace
}  // namespace kdsim
