// Config files and --unit lines.
#include <cstdint>
#include <string>
#include <string_view>

#include "unit_config.h"

// Both parsers get the whole input whatever the first one returns; their results are dropped, as
// only a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  kdsim::ParseConfigText(text, error);
  kdsim::ParseUnitLine(text, 0, error);
  return 0;
}
