#pragma once
// The text form of ".cfg" files: the plain text, zero-filled to whole
// 8-byte blocks, enciphered with Blowfish in CBC mode (little-endian words,
// see blowfish.h), written as Base64 with a line feed after every 64
// characters and none at the end.
//
// Results are 0 for success and -1 for failure. Output buffers always get a
// zero byte after the text; capacities count that byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/values/cipher/blowfish.h"

namespace tuvo {

// The fixed initialisation vector of every ".cfg" file.
inline constexpr BlowfishIv kValueCipherIv = {'q', 'o', 'd', 'a', 'r', 'n', 'u', 'z'};

// Base64 characters, line feeds included, of `count` bytes.
size_t base64EncodedLength(size_t count);
// The length of the cipher text of a plain text of `plainLength` bytes.
size_t cipherTextLength(size_t plainLength);

// -1 when `output` cannot hold base64EncodedLength(bytes) plus the zero byte.
int base64Encode(std::span<char> output, std::span<const uint8_t> bytes);
// Skips every character outside the alphabet and "=" (line ends, blanks).
// Fails on a remaining length that is not a multiple of 4, on "=" anywhere
// but at the end of the last group, or when `output` is too small.
int base64Decode(std::span<uint8_t> output, size_t& decodedCount, std::string_view text);

// `text` is read up to its first zero byte. `outLength` excludes the zero
// byte written after the output.
int encryptCbcBase64(std::string_view text, std::span<char> output, size_t& outLength, std::string_view key,
                     const BlowfishIv& iv);
// The plain bytes come back with the zero bytes that filled the last block.
int decryptCbcBase64(std::string_view text, std::span<uint8_t> output, size_t& outLength, std::string_view key,
                     const BlowfishIv& iv);

}  // namespace tuvo
