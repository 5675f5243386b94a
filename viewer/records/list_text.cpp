/*
 * Takes comma-separated lists apart one value at a time. Each GetNext call stores a value and
 * returns the text behind its comma, which the caller passes to the next call; once the text is
 * used up, values come out empty or 0.
 */
#include "viewer/records/list_text.h"

#include <cstdint>
#include <limits>

namespace tuvo::viewer {

std::string_view GetNextString(std::string_view rest, std::string& value) {
  value.clear();
  size_t i = 0;
  while (i < rest.size()) {
    const char c = rest[i];
    if (c == ',') return rest.substr(i + 1);
    // A backslash makes the next character literal: "a\,b,c" gives "a,b" and leaves "c". At the
    // very end it is kept as it is.
    if (c == '\\' && i + 1 < rest.size()) {
      value.push_back(rest[i + 1]);
      i += 2;
      continue;
    }
    value.push_back(c);
    ++i;
  }
  return {};
}

std::string_view GetNextInt(std::string_view rest, int32_t& value) {
  std::string text;
  rest = GetNextString(rest, text);
  value = DecimalPrefix(text);
  return rest;
}

int32_t DecimalPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  // Saturates instead of overflowing: a settings value is never that long,
  // but the text comes from outside.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Clamping after each digit keeps the next multiplication by 10 well inside 64 bits. The limit
    // is 2147483648, one above the maximum, so that -2147483648 can still be read.
    if (magnitude > kLimit) magnitude = kLimit;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(signedValue);
}

}  // namespace tuvo::viewer
