// The HTTP reply reader on any bytes, cut into reads at the offsets the
// input's first bytes choose.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/device-family/wire/http_reply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t step = 1 + data[0] % 64;
  tuvo::HttpReplyReader reader(2000);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, step);
    rest.remove_prefix(piece.size());
    if (reader.Append(piece) == tuvo::HttpReplyReader::Result::kComplete) {
      (void)reader.Header("content-length");
      (void)reader.HeaderLineEndingIn("_response");
      if (reader.Body().size() > 2000 || reader.Head().size() > 2000) __builtin_trap();
    }
  }
  return 0;
}
