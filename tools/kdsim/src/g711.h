// The device's 524-byte G.711 packet: start code 128, audio length 512 and a
// sample stamp (three big-endian 32-bit words), then 512 bytes of µ-law.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kdsim {

constexpr std::size_t kAudioBytes = 512;
constexpr std::size_t kAudioPacketSize = 12 + kAudioBytes;
constexpr std::uint32_t kAudioStartCode = 128;
constexpr int kAudioPacketMs = 64;  // 512 samples at 8000 per second
constexpr std::uint32_t kAudioSpoiledLength = 1000;  // length field of the badlen fault's packet
constexpr std::uint32_t kAudioStampJump = 100000;    // how far the stampjump fault moves the stamp

std::array<std::uint8_t, kAudioPacketSize> BuildAudioPacket(std::uint32_t stamp,
                                                            std::span<const std::uint8_t, kAudioBytes> audio);

// A packet whose length field says kAudioSpoiledLength, followed by that
// many bytes of µ-law silence (0xFF): what the badlen fault sends.
std::vector<std::uint8_t> BuildSpoiledAudioPacket(std::uint32_t stamp);

// Reassembles the packets that the system writes to the audio input port.
// Bytes that do not begin a valid header are skipped one at a time until the
// next start code, and counted.
class AudioPacketReader {
 public:
  using Sink = std::function<void(std::uint32_t stamp, std::span<const std::uint8_t> audio)>;
  void Feed(std::span<const std::uint8_t> data, const Sink& sink);
  std::uint64_t skipped_bytes() const { return skipped_; }

 private:
  std::vector<std::uint8_t> pending_;
  std::uint64_t skipped_ = 0;
};

}  // namespace kdsim
