#pragma once
// The Blowfish block cipher (64-bit blocks, 16 rounds, the published key
// schedule) and cipher-block chaining over byte buffers.
//
// The ".cfg" files of this system take each 8-byte block as two 32-bit
// words in little-endian byte order (byte 0 least significant of the left
// word), which differs from the published test vectors' big-endian reading;
// the CBC functions here use the little-endian order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/values/cipher/blowfish_tables.h"

namespace tuvo {

// Subkeys followed by the four S-boxes (4,168 bytes); held by the caller for
// one text, never shared between texts.
struct BlowfishState {
  std::array<uint32_t, blowfish::kSubkeyCount> p;
  std::array<std::array<uint32_t, blowfish::kSboxSize>, blowfish::kSboxCount> s;
};

inline constexpr size_t kBlowfishBlockSize = 8;
using BlowfishIv = std::array<uint8_t, kBlowfishBlockSize>;

// The published key schedule. The key bytes are taken cyclically, most
// significant byte first; an empty key is taken as a single zero byte (the
// terminator of an empty text).
void blowfishSetKey(BlowfishState& state, std::span<const uint8_t> key);
void blowfishEncryptBlock(const BlowfishState& state, uint32_t& left, uint32_t& right);
void blowfishDecryptBlock(const BlowfishState& state, uint32_t& left, uint32_t& right);

// Fills `source` with zero bytes up to the next multiple of 8 and enciphers
// it in CBC mode into `destination`. 0 on success, -1 when the destination
// is too small.
int blowfishCbcEncrypt(std::span<const uint8_t> source, std::span<uint8_t> destination, size_t& outLength,
                       std::span<const uint8_t> key, const BlowfishIv& iv);
// Deciphers CBC text whose length is a multiple of 8. 0 on success, -1 on a
// length that is not a multiple of 8 or a destination that is too small.
int blowfishCbcDecrypt(std::span<const uint8_t> source, std::span<uint8_t> destination, size_t& outLength,
                       std::span<const uint8_t> key, const BlowfishIv& iv);

}  // namespace tuvo
