/*
 * Puts text into the forms a device request can carry and picks values out of replies. DevicePath
 * gathers a resource and its name/value pairs; a bad piece only sets a flag, so calls can be
 * chained and Build reports the failure once at the end. The searches copy or index the text they
 * are given and keep nothing between calls.
 */
#include "services/device-family/wire/device_text.h"

#include <cctype>
#include <cstdio>

namespace tuvo {
namespace {

// isalnum needs the unsigned value: a negative char would be outside its domain.
bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_';
}

// Device words in names: the API uses letters, digits, ".", "_", "(", ")".
bool IsNameByte(unsigned char c) { return IsUnreserved(c) || c == '(' || c == ')'; }

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes can be left. "M" (0x4D) gives the indexes 19 and 16, so "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string BasicCredentials(std::string_view user, std::string_view password) {
  std::string joined(user);
  joined += ':';
  joined += password;
  return EncodeBase64(joined);
}

std::optional<std::string> EscapeQueryValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      // Room for "%", two digits and the closing zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

bool IsSendablePath(std::string_view path) {
  if (path.empty()) return false;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

DevicePath& DevicePath::Name(std::string_view name) {
  // Once set, bad_ is never cleared, so later good pieces cannot hide a bad one.
  if (name.empty()) bad_ = true;
  for (const char c : name) bad_ = bad_ || !IsNameByte(static_cast<unsigned char>(c));
  path_ += first_ ? '?' : '&';
  path_ += name;
  first_ = false;
  return *this;
}

DevicePath& DevicePath::Add(std::string_view name, std::string_view value) {
  Name(name);
  const auto escaped = EscapeQueryValue(value);
  if (!escaped) {
    bad_ = true;
    // The name is already in path_ without its value; that does no harm, since bad_ keeps Build
    // from returning the path.
    return *this;
  }
  path_ += '=';
  path_ += *escaped;
  return *this;
}

std::optional<std::string> DevicePath::Build() const {
  if (bad_ || !IsSendablePath(path_)) return std::nullopt;
  return path_;
}

std::string GetValueAfter(std::string_view text, std::string_view pattern, std::string_view terminator) {
  const auto at = text.find(pattern);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = text.substr(at + pattern.size());
  // Without the terminator, find gives npos and substr takes everything that is left.
  return std::string(rest.substr(0, rest.find(terminator)));
}

std::string_view::size_type FindNoCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  // Adding on the left avoids an unsigned subtraction. An empty needle matches at 0.
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                    std::tolower(static_cast<unsigned char>(needle[k]))) {
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string QuotableDeviceText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0xFF) continue;
    if (byte < 0x20 || byte == 0x7F) {
      gap = true;
      continue;
    }
    // The space is written only when a kept byte follows, so "\r\nA\r\nB\r\n" becomes "A B" with
    // nothing at either end.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c == '"' ? '\'' : c;
  }
  return out;
}

}  // namespace tuvo
