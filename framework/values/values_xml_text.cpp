/*
 * Checks element names and escapes attribute texts byte by byte, without decoding them.
 */
#include "framework/values/values_xml_text.h"

namespace tuvo {
namespace {

// Bytes from 0x80 up are accepted, so multi-byte UTF-8 names pass. A colon is not.
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

bool IsXmlName(std::string_view name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name) {
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool AppendEscapedAttribute(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      // Tab and line breaks become character references because an XML parser turns the bare
      // characters into spaces when it reads an attribute.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        // Other control characters cannot appear in XML 1.0 even as references. On false, out
        // already holds the text before the character.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        out += c;
        break;
    }
  }
  return true;
}

}  // namespace tuvo
