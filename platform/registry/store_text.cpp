/*
 * Converts between a key's values and their text file. ParseStoreText cuts the text into lines,
 * trims them and hands each one that is neither blank nor a comment to ParseValueLine, which
 * drives a LineReader from left to right and stops at the first error. The Format functions write
 * the same syntax back, and AppendEscaped produces only escapes that LineReader::Quoted accepts,
 * so formatted values can be parsed again. Letter case is folded for ASCII only, in names and in
 * the type words alike.
 */
#include "platform/registry/store_text.h"

#include <cstdio>
#include <optional>
#include <unordered_set>

namespace tuvo::platform {
namespace {

// Independent of the locale; bytes of 0x80 and above, such as those of UTF-8 letters, pass
// unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one line's syntax from left to right; every failure names what was
// expected so the operator can mend the file.
class LineReader {
 public:
  // Keeps only a view, so the line's text must outlive the reader.
  explicit LineReader(std::string_view line) : rest_(line) {}

  const std::string& error() const { return error_; }
  bool AtEnd() const { return rest_.empty(); }

  void SkipBlanks() {
    while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
  }

  bool Take(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Takes nothing on a mismatch, so the caller can try another word at the same place.
  bool TakeWord(std::string_view word) {
    if (rest_.size() < word.size() || !EqualsIgnoringCase(rest_.substr(0, word.size()), word)) return false;
    rest_.remove_prefix(word.size());
    return true;
  }

  std::optional<std::string> Quoted(const char* what) {
    if (!Take('"')) return Fail(std::string("expected '\"' to open the ") + what);
    std::string text;
    while (!rest_.empty()) {
      const char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') return text;
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as a missing closing
      // quote.
      if (rest_.empty()) break;
      const char e = rest_.front();
      rest_.remove_prefix(1);
      switch (e) {
        case '\\': text.push_back('\\'); break;
        case '"': text.push_back('"'); break;
        case 'n': text.push_back('\n'); break;
        case 'r': text.push_back('\r'); break;
        case 't': text.push_back('\t'); break;
        case 'x': {
          // The size is checked before indexing. Exactly two digits are taken, so \x01a is the
          // byte 1 followed by the letter a.
          const int high = rest_.size() >= 2 ? HexDigit(rest_[0]) : -1;
          const int low = rest_.size() >= 2 ? HexDigit(rest_[1]) : -1;
          if (high < 0 || low < 0) return Fail("expected two hex digits after \\x");
          text.push_back(static_cast<char>(high * 16 + low));
          rest_.remove_prefix(2);
          break;
        }
        default: return Fail(std::string("unknown escape \\") + e);
      }
    }
    return Fail(std::string("the ") + what + " has no closing '\"'");
  }

  std::optional<uint32_t> Dword() {
    uint32_t value = 0;
    int digits = 0;
    while (!rest_.empty() && HexDigit(rest_.front()) >= 0) {
      // Eight digits fill 32 bits, so the multiplication below cannot overflow. For 3e8 the value
      // goes 3, 62, 1000.
      if (++digits > 8) return Fail("a dword has at most 8 hex digits");
      value = value * 16 + static_cast<uint32_t>(HexDigit(rest_.front()));
      rest_.remove_prefix(1);
    }
    if (digits == 0) return Fail("expected hex digits after dword:");
    return value;
  }

  std::optional<std::vector<uint8_t>> Bytes() {
    std::vector<uint8_t> bytes;
    // Nothing after "hex:" is an empty value. Past this point a byte is required, so a trailing
    // comma as in "01," is an error.
    if (AtEnd()) return bytes;
    while (true) {
      SkipBlanks();
      const int high = rest_.size() >= 2 ? HexDigit(rest_[0]) : -1;
      const int low = rest_.size() >= 2 ? HexDigit(rest_[1]) : -1;
      if (high < 0 || low < 0) return Fail("expected a two-digit hex byte");
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
      rest_.remove_prefix(2);
      SkipBlanks();
      if (AtEnd()) return bytes;
      if (!Take(',')) return Fail("expected ',' between hex bytes");
    }
  }

  // Keeps the first error only. The nullopt it returns converts to whichever optional the calling
  // method yields.
  std::nullopt_t Fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return std::nullopt;
  }

 private:
  std::string_view rest_;
  std::string error_;
};

std::optional<RegistryValue> ParseValueLine(LineReader& in) {
  std::optional<std::string> name = in.Quoted("value name");
  if (!name) return std::nullopt;
  in.SkipBlanks();
  if (!in.Take('=')) return in.Fail("expected '=' after the value name");
  in.SkipBlanks();
  RegistryValue value{std::move(*name), {}};
  // The type words stand outside quotes, so "dword:5" within quotes is still a string.
  if (in.TakeWord("dword:")) {
    std::optional<uint32_t> number = in.Dword();
    if (!number) return std::nullopt;
    value.data = *number;
  } else if (in.TakeWord("hex:")) {
    std::optional<std::vector<uint8_t>> bytes = in.Bytes();
    if (!bytes) return std::nullopt;
    value.data = std::move(*bytes);
  } else {
    std::optional<std::string> text = in.Quoted("string");
    if (!text) return std::nullopt;
    value.data = std::move(*text);
  }
  in.SkipBlanks();
  // Dword stops at the first character that is not a hex digit, so the z of dword:12z is caught
  // here.
  if (!in.AtEnd()) return in.Fail("unexpected text after the value");
  return value;
}

std::string_view TrimLine(std::string_view line) {
  // The carriage return goes first, since IsBlank does not count it and blanks before it would
  // otherwise stay.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The test needs the unsigned byte: where char is signed, 0xc3 would be negative and count
        // as a control character. Bytes from 0x80 up are copied as they are, which keeps UTF-8
        // readable.
        if (byte < 0x20 || byte == 0x7f) {
          // Room for a backslash, x, two digits and the terminating zero.
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  AppendEscaped(out, text);
  out.push_back('"');
}

}  // namespace

std::string EscapeText(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

std::string MessageText(std::string_view text, size_t limit) {
  // The limit counts bytes before escaping, so the result can be longer. A 200-byte name gives its
  // first 96 bytes, escaped, then "... (200 bytes)".
  if (text.size() <= limit) return EscapeText(text);
  return EscapeText(text.substr(0, limit)) + "... (" + std::to_string(text.size()) + " bytes)";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = LowerAscii(c);
  return folded;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool ParseStoreText(std::string_view text, std::vector<RegistryValue>& values, StoreTextError& error) {
  // Collected apart from values, so the caller's vector is untouched when a later line fails.
  std::vector<RegistryValue> parsed;
  std::unordered_set<std::string> seen;
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimLine(text.substr(start, end - start));
    // Steps over the newline. After a final newline start equals the size, so no extra empty line
    // is counted.
    start = end + 1;
    // Counted before comments and blank lines are skipped, so the number matches what an editor
    // shows.
    ++lineNumber;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    LineReader in(line);
    std::optional<RegistryValue> value = ParseValueLine(in);
    if (!value) {
      error = {lineNumber, in.error()};
      return false;
    }
    // The set holds folded names, so "Path" and "PATH" collide, while the parsed value keeps its
    // own spelling.
    if (!seen.insert(FoldCase(value->name)).second) {
      error = {lineNumber, "value \"" + value->name + "\" appears twice (names ignore letter case)"};
      return false;
    }
    parsed.push_back(std::move(*value));
  }
  values = std::move(parsed);
  return true;
}

std::string FormatValueLine(const RegistryValue& value) {
  std::string out;
  AppendQuoted(out, value.name);
  out.push_back('=');
  if (const auto* number = std::get_if<uint32_t>(&value.data)) {
    char digits[20];
    // Always eight digits: 1000 becomes dword:000003e8.
    std::snprintf(digits, sizeof digits, "dword:%08x", *number);
    out += digits;
  } else if (const auto* text = std::get_if<std::string>(&value.data)) {
    AppendQuoted(out, *text);
  } else {
    out += "hex:";
    out += FormatHexBytes(std::get<std::vector<uint8_t>>(value.data));
  }
  return out;
}

std::string FormatHexBytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char digits[4];
    // The comma leads each byte but the first, so 1, 2, 255 gives 01,02,ff and no bytes give an
    // empty string.
    std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : ",%02x", bytes[i]);
    out += digits;
  }
  return out;
}

std::string FormatStoreText(std::string_view keyPath, const std::vector<RegistryValue>& values) {
  std::string out = "; ";
  // The comment must stay on one line whatever the key's name holds.
  for (const char c : keyPath) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  out.push_back('\n');
  for (const RegistryValue& value : values) {
    out += FormatValueLine(value);
    out.push_back('\n');
  }
  return out;
}

}  // namespace tuvo::platform
