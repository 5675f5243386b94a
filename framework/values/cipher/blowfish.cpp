/*
 * Turns a key into subkeys and S-boxes and runs them over 8-byte blocks chained in CBC mode. Both
 * CBC functions build a fresh state with blowfishSetKey, then send one block at a time through
 * InPlace, which converts between bytes and words around the block function. blowfishSetKey itself
 * runs blowfishEncryptBlock on the half-built state, so a change to the rounds also changes the
 * key schedule.
 */
#include "framework/values/cipher/blowfish.h"

#include <algorithm>
#include <memory>

namespace tuvo {
namespace {

constexpr int kRounds = 16;

// Additions wrap at 32 bits, and the order add, xor, add affects the result. The function need not
// be invertible: decryption computes the same value again and xors it away.
uint32_t Feistel(const BlowfishState& state, uint32_t x) {
  const uint32_t a = state.s[0][(x >> 24) & 0xFF];
  const uint32_t b = state.s[1][(x >> 16) & 0xFF];
  const uint32_t c = state.s[2][(x >> 8) & 0xFF];
  const uint32_t d = state.s[3][x & 0xFF];
  return ((a + b) ^ c) + d;
}

uint32_t LoadLittle(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void StoreLittle(uint32_t word, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(word);
  bytes[1] = static_cast<uint8_t>(word >> 8);
  bytes[2] = static_cast<uint8_t>(word >> 16);
  bytes[3] = static_cast<uint8_t>(word >> 24);
}

// Runs `cipher` (blowfishEncryptBlock or blowfishDecryptBlock) on one
// 8-byte block in place, in the files' little-endian word order.
template <class Cipher>
void InPlace(const BlowfishState& state, uint8_t* block, Cipher cipher) {
  uint32_t left = LoadLittle(block);
  uint32_t right = LoadLittle(block + 4);
  cipher(state, left, right);
  StoreLittle(left, block);
  StoreLittle(right, block + 4);
}

}  // namespace

void blowfishSetKey(BlowfishState& state, std::span<const uint8_t> key) {
  static constexpr uint8_t kTerminator[1] = {0};
  // An empty key would make the modulo below divide by zero.
  if (key.empty()) key = kTerminator;
  state.p = blowfish::kInitialSubkeys;
  state.s = blowfish::kInitialSboxes;
  size_t at = 0;
  for (uint32_t& subkey : state.p) {
    uint32_t word = 0;
    // Key bytes repeat without a break between words: the bytes 61 62 63 (hex) give 61626361, then
    // 62636162. The 18 subkeys take 72 bytes, so key bytes after the 72nd have no effect.
    for (int i = 0; i < 4; ++i) {
      word = (word << 8) | key[at];
      at = (at + 1) % key.size();
    }
    subkey ^= word;
  }
  // Both words carry over from one encryption to the next, and each pass uses the entries already
  // replaced: 9 passes fill the subkeys, then 512 fill the S-boxes. Another order would give a
  // different state.
  uint32_t left = 0;
  uint32_t right = 0;
  for (size_t i = 0; i < state.p.size(); i += 2) {
    blowfishEncryptBlock(state, left, right);
    state.p[i] = left;
    state.p[i + 1] = right;
  }
  for (auto& box : state.s) {
    for (size_t i = 0; i < box.size(); i += 2) {
      blowfishEncryptBlock(state, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void blowfishEncryptBlock(const BlowfishState& state, uint32_t& left, uint32_t& right) {
  uint32_t l = left;
  uint32_t r = right;
  for (int round = 0; round < kRounds; ++round) {
    l ^= state.p[static_cast<size_t>(round)];
    r ^= Feistel(state, l);
    std::swap(l, r);
  }
  // Undoes the swap of the last round, so that the two remaining subkeys meet the right halves.
  std::swap(l, r);
  r ^= state.p[kRounds];
  l ^= state.p[kRounds + 1];
  left = l;
  right = r;
}

void blowfishDecryptBlock(const BlowfishState& state, uint32_t& left, uint32_t& right) {
  uint32_t l = left;
  uint32_t r = right;
  // The same rounds with the subkeys taken backwards: 17 down to 2 here, then 1 and 0 after the
  // loop.
  for (int round = kRounds + 1; round > 1; --round) {
    l ^= state.p[static_cast<size_t>(round)];
    r ^= Feistel(state, l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= state.p[1];
  l ^= state.p[0];
  left = l;
  right = r;
}

int blowfishCbcEncrypt(std::span<const uint8_t> source, std::span<uint8_t> destination, size_t& outLength,
                       std::span<const uint8_t> key, const BlowfishIv& iv) {
  // Rounds up to whole blocks: 13 bytes become 16, 16 stay 16 and 0 stay 0. The source length is
  // not recorded in the result.
  const size_t padded = (source.size() + kBlowfishBlockSize - 1) / kBlowfishBlockSize * kBlowfishBlockSize;
  if (destination.size() < padded) return -1;
  std::copy(source.begin(), source.end(), destination.begin());
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(source.size()),
            destination.begin() + static_cast<std::ptrdiff_t>(padded), uint8_t{0});
  auto state = std::make_unique_for_overwrite<BlowfishState>();
  blowfishSetKey(*state, key);
  const uint8_t* chain = iv.data();
  for (size_t at = 0; at < padded; at += kBlowfishBlockSize) {
    uint8_t* block = destination.data() + at;
    for (size_t i = 0; i < kBlowfishBlockSize; ++i) block[i] ^= chain[i];
    InPlace(*state, block, blowfishEncryptBlock);
    chain = block;
  }
  outLength = padded;
  return 0;
}

int blowfishCbcDecrypt(std::span<const uint8_t> source, std::span<uint8_t> destination, size_t& outLength,
                       std::span<const uint8_t> key, const BlowfishIv& iv) {
  if (source.size() % kBlowfishBlockSize != 0 || destination.size() < source.size()) return -1;
  auto state = std::make_unique_for_overwrite<BlowfishState>();
  blowfishSetKey(*state, key);
  BlowfishIv chain = iv;
  for (size_t at = 0; at < source.size(); at += kBlowfishBlockSize) {
    // The cipher block is kept aside because deciphering overwrites it when source and destination
    // are the same buffer, and the next block still needs it as its chain value.
    BlowfishIv cipher;
    std::copy_n(source.data() + at, kBlowfishBlockSize, cipher.begin());
    uint8_t* block = destination.data() + at;
    std::copy(cipher.begin(), cipher.end(), block);
    InPlace(*state, block, blowfishDecryptBlock);
    for (size_t i = 0; i < kBlowfishBlockSize; ++i) block[i] ^= chain[i];
    chain = cipher;
  }
  outLength = source.size();
  return 0;
}

}  // namespace tuvo
