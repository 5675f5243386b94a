/*
 * Builds and reads audio packets: a start code, a length and a stamp, each 32 bits with the high
 * byte first, then the audio bytes. The reader accepts data cut at any point, keeps an unfinished
 * packet for the next Feed and searches for the next header after junk.
 */
#include "g711.h"

#include <algorithm>

namespace kdsim {
namespace {
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
std::uint32_t GetBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

std::array<std::uint8_t, kAudioPacketSize> BuildAudioPacket(std::uint32_t stamp,
                                                            std::span<const std::uint8_t, kAudioBytes> audio) {
  std::array<std::uint8_t, kAudioPacketSize> p{};
  PutBe32(p.data(), kAudioStartCode);
  PutBe32(p.data() + 4, kAudioBytes);
  PutBe32(p.data() + 8, stamp);
  std::copy(audio.begin(), audio.end(), p.begin() + 12);
  return p;
}

std::vector<std::uint8_t> BuildSpoiledAudioPacket(std::uint32_t stamp) {
  // The length word agrees with the number of 0xFF bytes that follow the 12-byte header.
  std::vector<std::uint8_t> p(12 + kAudioSpoiledLength, 0xFF);
  PutBe32(p.data(), kAudioStartCode);
  PutBe32(p.data() + 4, kAudioSpoiledLength);
  PutBe32(p.data() + 8, stamp);
  return p;
}

void AudioPacketReader::Feed(std::span<const std::uint8_t> data, const Sink& sink) {
  pending_.insert(pending_.end(), data.begin(), data.end());
  std::size_t pos = 0;
  while (pending_.size() - pos >= 8) {
    const std::uint8_t* p = pending_.data() + pos;
    // Moves on by a single byte, since a real header may begin at the very next one.
    if (GetBe32(p) != kAudioStartCode || GetBe32(p + 4) != kAudioBytes) {
      ++pos;
      ++skipped_;
      continue;
    }
    if (pending_.size() - pos < kAudioPacketSize) break;
    // The span points into pending_, so the sink must use or copy it before returning.
    sink(GetBe32(p + 8), std::span<const std::uint8_t>(p + 12, kAudioBytes));
    pos += kAudioPacketSize;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace kdsim
