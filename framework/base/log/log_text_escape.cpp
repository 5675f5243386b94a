#include "framework/base/log/log_text_escape.h"

namespace tuvo {

std::string EscapeLogText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
      continue;
    }
    out.push_back('\\');
    switch (byte) {
      case '\t': out.push_back('t'); break;
      case '\r': out.push_back('r'); break;
      case '\n': out.push_back('n'); break;
      default:
        out.push_back('x');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
        break;
    }
  }
  return out;
}

}  // namespace tuvo
