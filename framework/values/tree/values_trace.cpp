/*
 * Case-blind substring search deciding which values the trace shows empty.
 */
#include "framework/values/tree/values_trace.h"

namespace tuvo {

bool NamesASecret(std::string_view name) {
  constexpr std::string_view kPart = "pass";
  // Kept as a sum, since subtracting from name.size() would wrap for names under four characters.
  for (size_t i = 0; i + kPart.size() <= name.size(); ++i) {
    size_t k = 0;
    while (k < kPart.size() && (name[i + k] | 0x20) == kPart[k]) ++k;
    if (k == kPart.size()) return true;
  }
  return false;
}

}  // namespace tuvo
