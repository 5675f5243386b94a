#pragma once
// Writing the registry's answers and reports: a text put into the values
// (which keep their own copy of it).
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::camera {

inline void PutText(UtilValues& values, const char* path, const std::string& text) {
  values.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

}  // namespace tuvo::camera
