/*
 * Turns a header into one log text: CaptureText refuses oversized input, has Redact copy the rest
 * with password values masked, then rewrites line ends in that copy. The order matters: Redact
 * ends an unquoted value at a blank, CR and LF included, so a "$#" put in earlier would be
 * swallowed by the mask.
 */
#include "framework/transport/capture_text.h"

#include <cctype>

namespace tuvo {
namespace {

bool NamesPassword(std::string_view name) {
  for (size_t i = 0; i + 4 <= name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) == 'p' &&
        std::tolower(static_cast<unsigned char>(name[i + 1])) == 'a' &&
        std::tolower(static_cast<unsigned char>(name[i + 2])) == 's' &&
        std::tolower(static_cast<unsigned char>(name[i + 3])) == 's') {
      return true;
    }
  }
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A slash starts a new name but does not end an unquoted value: "pass=a/b id=1" becomes "pass=***
// id=1".
bool IsSeparator(char c) { return IsBlank(c) || c == '/'; }

// Replaces the values of password parameters: "name=value" and
// name="quoted value" become name=*** and name="***".
std::string Redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t wordStart = 0;
  bool inQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') inQuotes = !inQuotes;
    if (!inQuotes && IsSeparator(c)) wordStart = i + 1;
    out.push_back(c);
    if (inQuotes || c != '=' || !NamesPassword(text.substr(wordStart, i - wordStart))) continue;
    // Skip the value in the input and write the mask instead.
    size_t end = i + 1;
    if (end < text.size() && text[end] == '"') {
      const size_t close = text.find('"', end + 1);
      // An unclosed quote masks everything to the end of the text.
      end = close == std::string_view::npos ? text.size() : close + 1;
      out += "\"***\"";
    } else {
      while (end < text.size() && !IsBlank(text[end])) ++end;
      out += "***";
    }
    // The value's quotes were skipped unseen, so inQuotes is still false; the loop's ++i resumes
    // at end.
    i = end - 1;
    wordStart = end;
  }
  return out;
}

}  // namespace

std::string CaptureText(std::string_view header) {
  if (header.size() >= kCaptureLimit) return {};
  std::string text = Redact(header);
  size_t from = 0;
  for (int pair = 0; pair < 2; ++pair) {
    const size_t at = text.find("\r\n", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, "$#");
    from = at + 2;
  }
  return text;
}

}  // namespace tuvo
