#pragma once
// Reading the service's trees: the configuration and the clients' requests.
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::database {

// The text at `path`; empty when it is missing or no text.
inline std::string Text(const UtilValues& values, const char* path) {
  bool ok = true;
  const char* text = values.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? text : "";
}

}  // namespace tuvo::database
