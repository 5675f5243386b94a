/*
 * Reads the header of a single datagram and, from a picture's first payload, the start bytes and
 * the declared size. ParseMulticastDatagram picks the parser by family, and both parsers return
 * offsets into the caller's bytes without copying, so a packet is of use only together with its
 * buffer. No state is kept between calls; putting packets in order is up to the caller.
 */
#include "services/device-family/objects/multicast_datagram.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace tuvo {
namespace {

constexpr size_t kRtpHeader = 12;
constexpr uint16_t kCodeLongHeader = 252;  // 0x00FC: a 28-byte header with a block number
constexpr uint16_t kCodeNotLast = 191;     // 0x00BF
constexpr size_t kCameraBlockMinimum = 20;  // the block numbers at 16 and 18 must be there

// Neither reader checks bounds: the caller must have made sure that both bytes are there.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::optional<MulticastPacket> ParseRtp(const uint8_t* b, size_t length) {
  if (length < kRtpHeader || (b[0] >> 6) != 2) return std::nullopt;
  const bool padding = (b[0] & 0x20) != 0;
  const bool extension = (b[0] & 0x10) != 0;
  const size_t csrcCount = b[0] & 0x0f;
  // For a first byte of 0x92 (version 2, extension, two sources) this gives 12 + 8 = 20. An
  // extension that declares 3 words then moves the payload to 20 + 4 + 12 = 36.
  size_t offset = kRtpHeader + 4 * csrcCount;
  if (offset > length) return std::nullopt;
  if (extension) {
    if (offset + 4 > length) return std::nullopt;
    offset += 4 + 4 * static_cast<size_t>(Be16(b + offset + 2));
    if (offset > length) return std::nullopt;
  }
  size_t end = length;
  if (padding) {
    const size_t pad = b[length - 1];
    // The last byte counts the padding including itself, so 0 is malformed. More than the payload
    // holds would wrap the unsigned dataLength to a huge value; exactly as much leaves an empty
    // payload.
    if (pad == 0 || pad > end - offset) return std::nullopt;
    end -= pad;
  }
  MulticastPacket packet;
  packet.key = Be16(b + 2);
  packet.last = (b[1] & 0x80) != 0;
  packet.dataOffset = offset;
  packet.dataLength = end - offset;
  return packet;
}

std::optional<MulticastPacket> ParseCameraBlock(const uint8_t* b, size_t length) {
  if (length < kCameraBlockMinimum) return std::nullopt;
  const uint16_t code = Le16(b + 2);
  const size_t header = code == kCodeLongHeader ? 28 : 8;
  // The minimum of 20 does not cover the long header: a 24-byte datagram with that code is turned
  // away here.
  if (header > length) return std::nullopt;
  MulticastPacket packet;
  const uint16_t block = code == kCodeLongHeader ? Le16(b + 16) : 0;
  // A first field of 5 with block 3 gives 5 * 64 + 3 = 323. The cast keeps 16 bits, so first
  // fields 1024 apart give the same key.
  packet.key = static_cast<uint16_t>((Le16(b) << 6) | block);
  packet.last = code != kCodeNotLast && Le16(b + 16) == Le16(b + 18);
  packet.dataOffset = header;
  packet.dataLength = length - header;
  return packet;
}

}  // namespace

std::optional<MulticastPacket> ParseMulticastDatagram(MulticastFamily family, const uint8_t* bytes, size_t length) {
  if (bytes == nullptr) return std::nullopt;
  return family == MulticastFamily::kRtp ? ParseRtp(bytes, length) : ParseCameraBlock(bytes, length);
}

bool StartsPicture(const uint8_t* data, size_t length) {
  static constexpr uint8_t kStart[] = {0xFF, 0xD8, 0xFF, 0xE0};
  return data != nullptr && length >= sizeof(kStart) && std::memcmp(data, kStart, sizeof(kStart)) == 0;
}

int32_t DeclaredPictureSize(MulticastFamily family, const uint8_t* data, size_t length) {
  if (data == nullptr) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), length);
  static constexpr std::string_view kLabel = "size = ";
  const size_t at = text.find(kLabel);
  if (at == std::string_view::npos) return -1;
  std::string_view rest = text.substr(at + kLabel.size());
  // The ten characters include leading blanks and a sign, which leaves fewer for digits.
  if (family == MulticastFamily::kCameraBlock) rest = rest.substr(0, 10);
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\r' || rest[i] == '\n')) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  int64_t value = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    // Held at one above the int32 maximum, so a long run of digits cannot overflow; the extra one
    // lets a negative number reach the int32 minimum. "99999999999" ends as 2147483647. A label
    // without digits gives 0, not -1.
    value = std::min<int64_t>(value * 10 + (rest[i] - '0'), int64_t{std::numeric_limits<int32_t>::max()} + 1);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

}  // namespace tuvo
