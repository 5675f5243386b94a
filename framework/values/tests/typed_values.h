#pragma once
// The values the tree, flat and file tests put into trees: a long and a text.
#include <cstdint>

#include "framework/base/object/util_typed_value.h"

namespace tuvo::test {

inline UtilTypedValue Long(int32_t value) { return UtilTypedValue(value, 0, kMakeOwning); }
inline UtilTypedValue Text(const char* text) { return UtilTypedValue(text, 0, kMakeOwning); }

}  // namespace tuvo::test
