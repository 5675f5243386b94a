/*
 * Converts between 16-bit samples and µ-law bytes, singly or over spans. Decoding looks up a table
 * built at compile time, while encoding computes each byte.
 */
#include "platform/audio/g711.h"

#include <array>

namespace tuvo {
namespace {

constexpr int16_t DecodeOne(uint8_t code) {
  // The byte is stored inverted. For code 0x00, u is 0xFF, the magnitude is (120 + 132) << 7 =
  // 32256, and taking off the bias of 132 with the sign gives −32124.
  const int u = static_cast<uint8_t>(~code);
  const int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return static_cast<int16_t>((u & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

constexpr std::array<int16_t, 256> kDecode = [] {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = DecodeOne(static_cast<uint8_t>(i));
  return table;
}();

}  // namespace

uint8_t MulawEncode(int16_t sample) {
  // One's complement for negative samples keeps −1 and 0 symmetrical.
  int value = sample < 0 ? (~static_cast<int>(sample)) >> 2 : static_cast<int>(sample) >> 2;
  value += 33;
  // The bias can lift a loud sample past 13 bits (8191 + 33 = 8224), which would need a ninth
  // segment.
  if (value > 8191) value = 8191;
  int segment = 1;
  for (int rest = value >> 6; rest != 0; rest >>= 1) ++segment;
  // Sample 1000 gives 250 + 33 = 283, segment 4 and code 64 + 14 = 78; the positive sign makes it
  // 206, which decodes to 988.
  int code = (8 - segment) * 16 + (15 - ((value >> segment) & 15));
  if (sample >= 0) code += 128;
  return static_cast<uint8_t>(code);
}

int16_t MulawDecode(uint8_t code) { return kDecode[code]; }

void MulawDecode(std::span<const uint8_t> in, std::span<int16_t> out) {
  for (size_t i = 0; i < in.size() && i < out.size(); ++i) out[i] = kDecode[in[i]];
}

void MulawEncode(std::span<const int16_t> in, std::span<uint8_t> out) {
  for (size_t i = 0; i < in.size() && i < out.size(); ++i) out[i] = MulawEncode(in[i]);
}

}  // namespace tuvo
