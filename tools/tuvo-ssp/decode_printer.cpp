/*
 * Writes decoded messages and faults as text for a person. The reader calls OnMessage for a
 * message and OnError for a fault, and both write to the stream given at construction. Text taken
 * from the message tree goes through Quoted, so control bytes in a capture cannot break up the
 * layout or reach the terminal raw.
 */
#include "tools/tuvo-ssp/decode_printer.h"

#include <cstdio>

namespace tuvo::tools {

std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    // char may be signed. Without the cast a byte such as 0xE9 would be negative and print as more
    // than two hex digits.
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Room for backslash, x, two digits and the closing zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

bool DecodePrinter::OnMessage(SspReceived& received) {
  ++messages_;
  UtilValues values = received.message.GetValues();
  auto text = [&values](const char* path) {
    const char* value = values.GetStringPtr(path);
    return value != nullptr ? Quoted(value) : std::string("(none)");
  };
  out_ << "message " << messages_ << " at offset " << received.offset << "\n";
  out_ << "  command   " << text("/command") << "\n";
  out_ << "  interface " << text("/interface") << "\n";
  out_ << "  version   " << text("/header/vertion") << "\n";
  out_ << "  session   " << text("/header/session");
  if (!received.sessionText.empty() && values.GetStringPtr("/header/session") != received.sessionText) {
    out_ << " (looked up as " << Quoted(received.sessionText) << ")";
  }
  out_ << "\n";
  for (const char* list : {"/param", "/data"}) {
    const int32_t parent = values.GetId(list);
    // A message without this list has a negative parent id and prints no lines for it.
    const int32_t count = parent >= 0 ? values.GetSizeOfChildlen(parent) : 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t id = values.GetChildId(parent, i);
      const UtilTypedValue value = values.GetValue(id);
      const char* valueText = value.GetStringPtr();
      // Drops the list name and the slash after it: "/param/time" becomes "time".
      const std::string path = values.GetFullPathName(id).Str().substr(std::string_view(list).size() + 1);
      out_ << (list[1] == 'p' ? "  param     " : "  data      ") << Quoted(path) << " = "
           << Quoted(valueText != nullptr ? valueText : "") << "\n";
    }
  }
  BaseMemoryBlock payload = received.message.GetData();
  out_ << "  payload   " << (payload.IsValid() ? payload.GetDataSize() : 0) << " bytes\n";
  return true;
}

void DecodePrinter::OnError(const SspReadError& error) {
  out_ << "error at offset " << error.offset << ": ";
  if (!error.subject.empty()) out_ << error.subject << " ";
  out_ << Quoted(error.message) << "\n";
}

}  // namespace tuvo::tools
