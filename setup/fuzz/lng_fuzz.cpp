// The text table reader on arbitrary bytes: the ".lng" file is supplied
// with the installation, so its bytes are outside input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/core/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = tuvo::setup::ProfileTextToUtf8(bytes);
  tuvo::setup::TextMap map;
  tuvo::setup::ParseProfileSection(text, "STRING", map, 512000);
  tuvo::setup::TextMap small;
  tuvo::setup::ParseProfileSection(text, "DEBUG", small, 16);
  tuvo::setup::LeadingInt(bytes);
  return 0;
}
