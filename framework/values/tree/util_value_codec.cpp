/*
 * Enciphers and deciphers value texts with the key that ValueCipherKey returns at the moment of
 * the call. The string forms do the work: they cut the input at its first zero byte, size a
 * buffer, run the cipher and trim the result. The block forms wrap them, reading a block's data as
 * text and putting the result into a new shared block. Failure shows only as an empty result.
 */
#include "framework/values/tree/util_value_codec.h"

#include <algorithm>

#include <cstring>
#include <new>

#include "framework/values/cipher/value_cipher.h"
#include "framework/values/cipher/value_cipher_key.h"

namespace tuvo {

UtilValueCodecImp::UtilValueCodecImp(int32_t /*argument*/) : UtilValueCodec(ImplementationRole{}) {}

std::string UtilValueCodecImp::Encode(std::string_view plain) const {
  const size_t zero = plain.find('\0');
  if (zero != std::string_view::npos) plain = plain.substr(0, zero);
  if (plain.empty()) return {};
  std::string cipher;
  try {
    // The cipher call needs one byte beyond the text for its terminating zero; the resize after
    // the call removes it again.
    cipher.resize(cipherTextLength(plain.size()) + 1);
  } catch (const std::bad_alloc&) {
    return {};
  }
  size_t length = 0;
  if (encryptCbcBase64(plain, cipher, length, ValueCipherKey(), kValueCipherIv) != 0) return {};
  cipher.resize(length);
  return cipher;
}

std::string UtilValueCodecImp::Decode(std::string_view cipher) const {
  const size_t zero = cipher.find('\0');
  if (zero != std::string_view::npos) cipher = cipher.substr(0, zero);
  if (cipher.empty()) return {};
  std::string plain;
  try {
    // Base64 text is longer than the bytes it stands for, so this is ample: 12 characters hold 8
    // plain bytes and get a buffer of 13.
    plain.resize(cipher.size() + 1);
  } catch (const std::bad_alloc&) {
    return {};
  }
  size_t length = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(plain.data());
  if (decryptCbcBase64(cipher, std::span<uint8_t>(bytes, plain.size()), length, ValueCipherKey(),
                       kValueCipherIv) != 0)
    return {};
  // The length still counts the zero fill of the last block, so callers who want the bare text
  // must cut it themselves.
  plain.resize(length);
  return plain;
}

namespace {

// The block's data up to its first zero byte, never beyond its window.
std::string_view DataText(BaseMemoryBlock& block) {
  const auto* data = reinterpret_cast<const char*>(block.GetData());
  if (data == nullptr || block.GetDataSize() <= 0) return {};
  const std::string_view window(data, static_cast<size_t>(block.GetDataSize()));
  // Without a zero byte find returns npos, and substr then keeps the whole window.
  return window.substr(0, window.find('\0'));
}

// A new shared block holding `bytes`; an empty window when they do not fit.
void FillNewBlock(BaseMemoryBlock& output, const std::string& bytes) {
  // The old block is replaced before the checks, so an empty result never leaves earlier data in
  // the output.
  output.Share(BaseMemoryBlock(static_cast<int32_t>(bytes.size() + 1), kMakeShared));
  if (bytes.empty() || output.GetBuffer() == nullptr ||
      static_cast<size_t>(output.GetBufferSize()) < bytes.size()) {
    return;
  }
  std::memcpy(output.GetBuffer(), bytes.data(), bytes.size());
  output.SetData(nullptr, static_cast<int32_t>(bytes.size()));
}

}  // namespace

void UtilValueCodecImp::Encode(BaseMemoryBlock& output, BaseMemoryBlock& input) const {
  // The result is complete in its own string before the output is replaced, so input and output
  // may be the same block.
  FillNewBlock(output, Encode(DataText(input)));
}

void UtilValueCodecImp::Decode(BaseMemoryBlock& output, BaseMemoryBlock& input) const {
  FillNewBlock(output, Decode(DataText(input)));
}

}  // namespace tuvo
