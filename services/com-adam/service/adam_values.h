#pragma once
// Values the service objects of the I/O module service put into trees and
// answers.
#include <cstdint>

#include "framework/values/tree/util_values.h"

namespace tuvo::adam {

// A number value the tree owns.
inline UtilTypedValue Long(int32_t value) {
  UtilTypedValue v(0, 0, kMakeOwning);
  v.SetLong(value);
  return v;
}

}  // namespace tuvo::adam
