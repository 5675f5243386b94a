/*
 * Converts between the words of the command line and registry data: the two parsers serve set, the
 * formatter serves get. A parser returns nothing unless the whole text is valid, and the caller
 * turns that into a usage error.
 */
#include "tools/tuvo-reg/value_args.h"

#include <charconv>

#include "platform/registry/store_text.h"

namespace tuvo::tools {
namespace {

using platform::HexDigit;

template <class T>
std::optional<T> ParseWhole(std::string_view text, int base) {
  // from_chars stops at the first character it cannot use without reporting an error, so "12x"
  // gives 12; comparing ptr with end rejects it.
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint32_t> ParseDwordArg(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    const auto digits = text.substr(2);
    if (digits.empty() || HexDigit(digits.front()) < 0) return std::nullopt;  // no sign after 0x
    return ParseWhole<uint32_t>(digits, 16);
  }
  // Read as signed first, so the range check is that of int32_t: "-1" becomes 4294967295,
  // "-2147483649" gives nothing.
  if (text.starts_with("-")) {
    const auto value = ParseWhole<int32_t>(text, 10);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
  }
  return ParseWhole<uint32_t>(text, 10);
}

std::optional<std::vector<uint8_t>> ParseBinaryArg(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == ',' || c == ' ') continue;
    if (HexDigit(c) < 0) return std::nullopt;
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  // For "01,ff" the digits are "01ff": 0*16+1 is 1, 15*16+15 is 255.
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
  }
  return bytes;
}

std::string FormatForGet(const platform::RegistryData& data) {
  if (const auto* number = std::get_if<uint32_t>(&data)) {
    return std::to_string(static_cast<int32_t>(*number));
  }
  if (const auto* text = std::get_if<std::string>(&data)) return *text;
  // std::get throws for any other alternative, so a type added to RegistryData needs its own
  // branch above.
  return platform::FormatHexBytes(std::get<std::vector<uint8_t>>(data));
}

}  // namespace tuvo::tools
