/*
 * Splits a picture into RTP datagrams, each a 12-byte header and a slice of the picture. The
 * sequence number and timestamp stay in the object between calls, so one stream's pictures must
 * pass through the same packetizer in sending order.
 */
#include "rtp.h"

#include <algorithm>

namespace kdsim {

std::vector<std::vector<std::uint8_t>> RtpPacketizer::Packetize(std::span<const std::uint8_t> picture) {
  std::vector<std::vector<std::uint8_t>> out;
  if (picture.size() < 2) return out;
  // Half the size, rounded up, caps the slice so that small pictures still split: 514 bytes go as
  // 257 + 257, 3000 as 1400 + 1400 + 200.
  const std::size_t chunk = std::min(kRtpMaxPayload, (picture.size() + 1) / 2);
  timestamp_ += 90000 / 15;  // a 90 kHz clock; receivers order by sequence number only
  for (std::size_t off = 0; off < picture.size(); off += chunk) {
    const std::size_t n = std::min(chunk, picture.size() - off);
    const bool last = off + n >= picture.size();
    std::vector<std::uint8_t> d(kRtpHeaderSize + n);
    d[0] = 0x80;
    d[1] = static_cast<std::uint8_t>((last ? 0x80 : 0x00) | kRtpPayloadType);
    d[2] = static_cast<std::uint8_t>(seq_ >> 8);
    d[3] = static_cast<std::uint8_t>(seq_);
    for (int i = 0; i < 4; ++i) {
      d[4 + i] = static_cast<std::uint8_t>(timestamp_ >> (24 - 8 * i));
      d[8 + i] = static_cast<std::uint8_t>(ssrc_ >> (24 - 8 * i));
    }
    std::copy(picture.begin() + static_cast<std::ptrdiff_t>(off), picture.begin() + static_cast<std::ptrdiff_t>(off + n),
              d.begin() + kRtpHeaderSize);
    out.push_back(std::move(d));
    ++seq_;
  }
  return out;
}

}  // namespace kdsim
