#include "services/eventlog/field_text.h"

#include "framework/base/log/log_text_escape.h"

namespace tuvo::eventlog {
namespace {

// The end of the text cut to `limit` bytes, moved back off a UTF-8
// continuation byte so that no character is split.
size_t CutAt(std::string_view text, size_t limit) {
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string FieldText(std::string_view text) {
  const bool cut = text.size() > kFieldLimit;
  const std::string_view kept = cut ? text.substr(0, CutAt(text, kFieldLimit)) : text;
  // The log's escapes first (the backslash among them), then the quote,
  // whose escape must not be escaped again.
  std::string out;
  out.reserve(kept.size() + 8);
  for (const char c : EscapeLogText(kept)) {
    if (c == '"') out += '\\';
    out += c;
  }
  if (cut) out += kCutMarker;
  return out;
}

}  // namespace tuvo::eventlog
