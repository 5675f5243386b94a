// Cuts a picture into RTP datagrams the way the multicast receivers put it
// together: the data of the first datagram starts with the picture, the last
// one carries the marker bit, and every picture spans two datagrams or more
// (a receiver does not send a picture that is first and last at once).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace kdsim {

constexpr std::size_t kRtpHeaderSize = 12;
constexpr std::size_t kRtpMaxPayload = 1400;
constexpr std::uint8_t kRtpPayloadType = 96;  // dynamic: the payload is the plain JPEG file

class RtpPacketizer {
 public:
  RtpPacketizer(std::uint16_t first_sequence, std::uint32_t ssrc) : seq_(first_sequence), ssrc_(ssrc) {}
  std::vector<std::vector<std::uint8_t>> Packetize(std::span<const std::uint8_t> picture);

 private:
  std::uint16_t seq_;
  std::uint32_t ssrc_;
  std::uint32_t timestamp_ = 0;
};

}  // namespace kdsim
