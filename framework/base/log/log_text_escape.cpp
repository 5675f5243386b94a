#include "framework/base/log/log_text_escape.h"

#include <cstdint>

namespace tuvo {
namespace {

// Length of the well-formed UTF-8 character that starts at `at` (2 to 4),
// or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint8_t low = 0x80;  // range of the second byte
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // C1 controls (U+0080..U+009F) are controls all the same.
  if (lead == 0xC2 && byte(1) <= 0x9F) return 0;
  return length;
}

void AppendHex(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

}  // namespace

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte == '\\') {
      // Doubled, so that an escape in a line is always one the log wrote:
      // a client's literal "\\n" reads back as itself, not as a line break.
      out += "\\\\";
      ++at;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(text[at++]);
      continue;
    }
    if (byte >= 0x80) {
      if (const size_t length = Utf8Length(text, at)) {
        out.append(text.substr(at, length));
        at += length;
      } else {
        AppendHex(out, static_cast<uint8_t>(text[at++]));
      }
      continue;
    }
    switch (byte) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: AppendHex(out, byte); break;
    }
    ++at;
  }
  return out;
}

}  // namespace tuvo
