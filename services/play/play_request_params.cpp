/*
 * Each reader asks for the value as text first and accepts it only whole; the integer and boolean
 * readers fall back to a typed value without text, the time reader gives nothing.
 */
#include "services/play/play_request_params.h"

#include <charconv>
#include <string>

#include "framework/session/server/request_values.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play {

std::optional<int32_t> ParamLong(const UtilValues& values, const char* path) {
  const std::optional<std::string> text = TextValue(values, path);
  if (!text) return LongValue(values, path);
  const char* begin = text->data();
  const char* end = begin + text->size();
  // from_chars accepts a leading minus but no plus, so "+5" needs its sign skipped.
  if (begin != end && *begin == '+') ++begin;
  int32_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Parsing must reach the end: "12a" stops at the a and gives nothing, as does 2147483648, one
  // past the range.
  if (begin == end || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<bool> ParamBool(const UtilValues& values, const char* path) {
  const std::optional<std::string> text = TextValue(values, path);
  if (!text) return BoolValue(values, path);
  if (*text == "true") return true;
  if (*text == "false") return false;
  return std::nullopt;
}

std::optional<int64_t> ParamTime(const UtilValues& values, const char* path) {
  const std::optional<std::string> text = TextValue(values, path);
  int64_t time = 0;
  if (!text || !rec::ParseTimeText(*text, time)) return std::nullopt;
  return time;
}

}  // namespace tuvo::play
