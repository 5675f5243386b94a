/*
 * Reads settings from ini-format text files and hands them out as numbers or as whole sections.
 * Each lookup loads the file afresh, turns its bytes into UTF-8 and parses the one requested
 * section, so nothing is cached between calls and an edited file takes effect at the next read.
 * The object holds just the path and the section size limit; a limit set by the caller therefore
 * counts for later lookups only.
 */
#include "setup/core/profile_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>

#include "framework/values/xml/shift_jis_text.h"
#include "platform/folders/folders.h"

namespace tuvo::setup {
namespace {

constexpr size_t kMaxProfileFile = 4 * 1024 * 1024;  // texts of an installation, never more

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Tests lead and continuation bytes in turn. Shift_JIS 82 A0 fails at once, because 82 cannot
// start a UTF-8 character.
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t more = 0;
    if (c < 0x80) more = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) more = 1;
    else if ((c & 0xF0) == 0xE0) more = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) more = 3;
    else return false;
    // The last continuation byte sits at i + more, so it must lie inside the text before the loop
    // below reads it.
    if (more > 0 && i + more >= s.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

int32_t LeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding at 2147483648, one above INT32_MAX, lets "-2147483648" come out exact, while the
    // clamp below brings the positive case down to 2147483647.
    if (value > INT32_MAX) value = INT64_C(1) + INT32_MAX;  // held, never overflowing
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string ProfileTextToUtf8(std::string_view bytes) {
  if (IsUtf8(bytes)) return std::string(bytes);
  std::string out;
  if (ShiftJisToUtf8(bytes, out)) return out;
  // Neither form: keep the ASCII bytes only, so that no broken text reaches the screen.
  out.clear();
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
  }
  return out;
}

size_t ParseProfileSection(std::string_view text, std::string_view section, TextMap& out, size_t limit) {
  bool inside = false;
  size_t taken = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // A header without "]" closes the current section. A section that appears twice is read in
      // both places, its entries merged.
      inside = close != std::string_view::npos && SameNoCase(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inside) continue;
    // The count uses the trimmed line plus one for its end: with a limit of 10, "a=1" (4) and
    // "bb=22" (6) fit, and the next entry stops the parse.
    if (taken + line.size() + 1 > limit) break;  // the buffer is full: the rest is not read
    taken += line.size() + 1;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      out[std::string(line)] = std::string();
    } else {
      // Blanks after "=" stay in the value, while those at the line's end are already trimmed. A
      // repeated key keeps its last value.
      out[std::string(Trim(line.substr(0, eq)))] = std::string(line.substr(eq + 1));
    }
  }
  return taken;
}

std::filesystem::path ProgramFileFolder() { return platform::ProgramFolder(); }

CProfileFile::CProfileFile() : CProfileFile(platform::ExecutableBaseName(), "ini") {}

CProfileFile::CProfileFile(std::string_view name, std::string_view extension)
    : CProfileFile(ProgramFileFolder(), name, extension) {}

CProfileFile::CProfileFile(const std::filesystem::path& folder, std::string_view name, std::string_view extension) {
  std::string file(name);
  file += ".";
  file += extension.empty() ? std::string_view("ini") : extension;
  path_ = folder / file;
}

bool CProfileFile::Load(std::string& text) const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  // The size is checked before reading, so an oversized file is never loaded; on failure `text`
  // keeps its old content.
  if (ec || size > kMaxProfileFile) return false;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = ProfileTextToUtf8(all.str());
  return true;
}

size_t CProfileFile::GetInt(std::string_view section, std::string_view key, int32_t& value) const {
  std::string text;
  if (!Load(text)) return 0;
  TextMap entries;
  ParseProfileSection(text, section, entries, sectionBufferSize_);
  // The map's keys are case-sensitive, hence the scan instead of a find. If keys differ only in
  // case, the first in byte order wins, not the first in the file.
  for (const auto& [k, v] : entries) {
    if (!SameNoCase(k, key)) continue;
    const std::string_view held = std::string_view(v).substr(0, kValueBufferSize - 1);
    // An empty value counts as absent and leaves `value` untouched, whereas "abc" sets it to 0 and
    // returns 3.
    if (held.empty()) return 0;
    value = LeadingInt(held);
    return held.size();
  }
  return 0;
}

size_t CProfileFile::ReadSection(std::string_view section, TextMap& out) const {
  std::string text;
  if (!Load(text)) return 0;
  return ParseProfileSection(text, section, out, sectionBufferSize_);
}

}  // namespace tuvo::setup
