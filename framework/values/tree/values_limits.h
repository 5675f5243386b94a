#pragma once
// Bounds on paths and names that reach the values trees from outside
// (configuration files, property requests, message headers), and the
// decimal reading that path indexes share with typed values.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tuvo::values {

// Longest path any lookup or put accepts; longer ones are refused outright.
inline constexpr size_t kMaxPathLength = 4096;
// Longest node name a tree accepts.
inline constexpr size_t kMaxNameLength = 1024;
// Deepest node a tree accepts (the root is depth 0). The recursive walks of
// a tree (delete, copy) never go deeper than this.
inline constexpr int32_t kMaxDepth = 128;

// Leading white space, an optional sign, digits up to the first non-digit;
// 0 without digits; clamped to 32 bits (the way a typed value reads text).
inline int32_t ParseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace tuvo::values
