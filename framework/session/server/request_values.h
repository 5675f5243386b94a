#pragma once
// Reading a request's parameters the way the server sessions do: a
// parameter is present when the values hold a value at its path, and a
// value that cannot be read counts as absent.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo {

inline bool HasValue(const UtilValues& values, const char* path) { return values.HasValue(PathText(path)); }

inline std::optional<std::string> TextValue(const UtilValues& values, const char* path) {
  if (!HasValue(values, path)) return std::nullopt;
  bool ok = true;
  const char* text = values.GetStringPtr(PathText(path), ok);
  if (!ok || text == nullptr) return std::nullopt;
  return std::string(text);
}

inline std::optional<int32_t> LongValue(const UtilValues& values, const char* path) {
  if (!HasValue(values, path)) return std::nullopt;
  bool ok = true;
  const int32_t value = values.GetLong(PathText(path), ok);
  if (!ok) return std::nullopt;
  return value;
}

inline std::optional<bool> BoolValue(const UtilValues& values, const char* path) {
  if (!HasValue(values, path)) return std::nullopt;
  bool ok = true;
  const bool value = values.GetBool(PathText(path), ok);
  if (!ok) return std::nullopt;
  return value;
}

// "/command" as text; empty when absent.
inline std::string CommandOf(const UtilValues& values) { return TextValue(values, "/command").value_or(""); }

inline bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace tuvo
