// Test helper: runs the value cipher over stdin for value_cipher_check.py.
//   tuvo_value_cipher_probe encrypt KEY < plain  > cipher text
//   tuvo_value_cipher_probe decrypt KEY < cipher > plain (with its zero fill)
// Exits 1 when the cipher refuses the input.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "framework/values/cipher/value_cipher.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s encrypt|decrypt KEY\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::string key = argv[2];
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string output;
  size_t length = 0;
  int result = -1;
  if (mode == "encrypt") {
    output.resize(tuvo::cipherTextLength(input.size()) + 1);
    result = tuvo::encryptCbcBase64(input, output, length, key, tuvo::kValueCipherIv);
  } else if (mode == "decrypt") {
    output.resize(input.size() + 1);
    result = tuvo::decryptCbcBase64(
        input, std::span<uint8_t>(reinterpret_cast<uint8_t*>(output.data()), output.size()), length, key,
        tuvo::kValueCipherIv);
  } else {
    return 2;
  }
  if (result != 0) return 1;
  std::cout.write(output.data(), static_cast<std::streamsize>(length));
  return std::cout ? 0 : 1;
}
