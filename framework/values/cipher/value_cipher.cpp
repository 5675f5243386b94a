/*
 * Converts between plain text and the enciphered Base64 text of configuration files.
 * encryptCbcBase64 enciphers into a work buffer and then encodes it; decryptCbcBase64 decodes into
 * a work buffer and then deciphers it. Both cut their input text at the first zero byte and set
 * the output length only on success. The length functions and base64Encode must agree on where
 * line feeds go, since buffer checks rely on the computed length.
 */
#include "framework/values/cipher/value_cipher.h"

#include <array>
#include <new>
#include <vector>

namespace tuvo {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kCharsPerLine = 64;
constexpr int8_t kPad = 64;
constexpr int8_t kSkip = -1;

// Maps each byte to its 6-bit value, with kPad (64) and kSkip (-1) outside the range 0 to 63 so
// they cannot be confused with data.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = kSkip;
  for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  table['='] = kPad;
  return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string_view UpToZero(std::string_view text) {
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace

size_t base64EncodedLength(size_t count) {
  const size_t chars = (count + 2) / 3 * 4;
  // Subtracting 1 leaves out a line feed after a full last line: 48 bytes give 64 characters and
  // no line feed, 49 bytes give 68 characters plus one, 69 in all.
  return chars == 0 ? 0 : chars + (chars - 1) / kCharsPerLine;
}

size_t cipherTextLength(size_t plainLength) {
  return base64EncodedLength((plainLength + kBlowfishBlockSize - 1) / kBlowfishBlockSize * kBlowfishBlockSize);
}

int base64Encode(std::span<char> output, std::span<const uint8_t> bytes) {
  const size_t needed = base64EncodedLength(bytes.size());
  // Equality fails too, because the zero byte needs one more place.
  if (output.size() <= needed) return -1;
  size_t out = 0;
  for (size_t at = 0, group = 0; at < bytes.size(); at += 3, ++group) {
    // Every 16 groups fill a line. The line feed is written before the next group, so none follows
    // the last one.
    if (group > 0 && (group * 4) % kCharsPerLine == 0) output[out++] = '\n';
    const size_t left = bytes.size() - at;
    const uint32_t b0 = bytes[at];
    const uint32_t b1 = left > 1 ? bytes[at + 1] : 0;
    const uint32_t b2 = left > 2 ? bytes[at + 2] : 0;
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    output[out++] = kAlphabet[(triple >> 18) & 0x3F];
    output[out++] = kAlphabet[(triple >> 12) & 0x3F];
    output[out++] = left > 1 ? kAlphabet[(triple >> 6) & 0x3F] : '=';
    output[out++] = left > 2 ? kAlphabet[triple & 0x3F] : '=';
  }
  output[out] = '\0';
  return 0;
}

int base64Decode(std::span<uint8_t> output, size_t& decodedCount, std::string_view text) {
  // Skipped characters are dropped first, so a group of four may span a line end.
  std::vector<int8_t> symbols;
  symbols.reserve(text.size());
  for (char c : text) {
    const int8_t value = kDecode[static_cast<uint8_t>(c)];
    if (value != kSkip) symbols.push_back(value);
  }
  if (symbols.size() % 4 != 0) return -1;
  const size_t groups = symbols.size() / 4;
  size_t count = 0;
  for (size_t g = 0; g < groups; ++g) {
    const int8_t* s = symbols.data() + g * 4;
    const bool last = g + 1 == groups;
    // Padding belongs only to the end of the last group: "x=" and "==".
    if (s[0] == kPad || s[1] == kPad) return -1;
    if (s[2] == kPad && s[3] != kPad) return -1;
    if ((s[2] == kPad || s[3] == kPad) && !last) return -1;
    // One "=" leaves 2 bytes and two leave 1: "QQ==" has the values 16 and 16, which give the
    // triple 410000 (hex) and the single byte 41. Output may already hold earlier groups when a
    // later one fails.
    const size_t bytes = s[2] == kPad ? 1 : s[3] == kPad ? 2 : 3;
    if (count + bytes > output.size()) return -1;
    const uint32_t triple = (static_cast<uint32_t>(s[0]) << 18) | (static_cast<uint32_t>(s[1]) << 12) |
                            (static_cast<uint32_t>(s[2] == kPad ? 0 : s[2]) << 6) |
                            static_cast<uint32_t>(s[3] == kPad ? 0 : s[3]);
    output[count++] = static_cast<uint8_t>(triple >> 16);
    if (bytes > 1) output[count++] = static_cast<uint8_t>(triple >> 8);
    if (bytes > 2) output[count++] = static_cast<uint8_t>(triple);
  }
  decodedCount = count;
  return 0;
}

int encryptCbcBase64(std::string_view text, std::span<char> output, size_t& outLength, std::string_view key,
                     const BlowfishIv& iv) {
  text = UpToZero(text);
  const size_t padded = (text.size() + kBlowfishBlockSize - 1) / kBlowfishBlockSize * kBlowfishBlockSize;
  const size_t length = base64EncodedLength(padded);
  // Checked before any work is done; the length excludes the zero byte, so it must stay below the
  // capacity.
  if (length >= output.size()) return -1;
  std::vector<uint8_t> work;
  try {
    work.resize(padded);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  size_t cipherLength = 0;
  if (blowfishCbcEncrypt(Bytes(text), work, cipherLength, Bytes(key), iv) != 0) return -1;
  if (base64Encode(output, work) != 0) return -1;
  outLength = length;
  return 0;
}

int decryptCbcBase64(std::string_view text, std::span<uint8_t> output, size_t& outLength, std::string_view key,
                     const BlowfishIv& iv) {
  text = UpToZero(text);
  std::vector<uint8_t> work;
  try {
    // Decoding yields at most 3 bytes for 4 characters, so the text's own size is always enough.
    work.resize(text.size());
  } catch (const std::bad_alloc&) {
    return -1;
  }
  size_t count = 0;
  if (base64Decode(work, count, text) != 0) return -1;
  // Rejects partial cipher blocks and keeps one place free for the zero byte. An output of size 0
  // therefore fails even for empty text.
  if (count % kBlowfishBlockSize != 0 || count >= output.size()) return -1;
  size_t plainLength = 0;
  if (blowfishCbcDecrypt(std::span<const uint8_t>(work.data(), count), output, plainLength, Bytes(key), iv) != 0)
    return -1;
  output[plainLength] = 0;
  outLength = plainLength;
  return 0;
}

}  // namespace tuvo
