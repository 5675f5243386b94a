#pragma once
// G.711 µ-law: the one-byte samples of camera audio. Encoding follows the
// reference encoder (14-bit magnitude, bias 33, eight segments); decoding
// gives the standard 16-bit values (0x00 → −32124, 0x80 → 32124, 0x7F and
// 0xFF → 0).
#include <cstdint>
#include <span>

namespace tuvo {

uint8_t MulawEncode(int16_t sample);
int16_t MulawDecode(uint8_t code);

// `out` holds at least as many samples as `in` bytes.
void MulawDecode(std::span<const uint8_t> in, std::span<int16_t> out);
void MulawEncode(std::span<const int16_t> in, std::span<uint8_t> out);

}  // namespace tuvo
