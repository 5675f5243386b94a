// Feeds arbitrary bytes to the store-file reader. Whatever it accepts must
// come back unchanged through the writer and the reader again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/store_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tuvo::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<RegistryValue> values;
  StoreTextError error;
  if (!ParseStoreText(text, values, error)) {
    if (error.line < 1 || error.what.empty()) std::abort();
    return 0;
  }
  std::vector<RegistryValue> again;
  if (!ParseStoreText(FormatStoreText("SOFTWARE\\fuzz", values), again, error) || again != values) std::abort();
  return 0;
}
