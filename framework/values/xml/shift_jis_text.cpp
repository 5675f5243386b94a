#include "framework/values/xml/shift_jis_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace tuvo {
namespace {

struct IconvCloser {
  void operator()(iconv_t* cd) const {
    iconv_close(*cd);
    delete cd;
  }
};

// Converts one stretch without ASCII through iconv, appending to `out`.
bool ConvertStretch(iconv_t cd, std::string_view in, std::string& out) {
  char* source = const_cast<char*>(in.data());  // iconv's interface is not const-correct
  size_t sourceLeft = in.size();
  while (sourceLeft > 0) {
    const size_t before = out.size();
    out.resize(before + sourceLeft * 2 + 16);
    char* target = out.data() + before;
    size_t targetLeft = out.size() - before;
    const size_t rc = iconv(cd, &source, &sourceLeft, &target, &targetLeft);
    out.resize(out.size() - targetLeft);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno != E2BIG) return false;  // invalid or incomplete sequence
  }
  return true;
}

// Both encodings hold the ASCII bytes as themselves, and a byte below 0x80
// that starts a character is ASCII in both, so the text is copied and only
// the stretches between ASCII runs go through iconv (configuration files are
// mostly ASCII). `charLength` gives the length of the character at a byte
// of 0x80 or above in the source encoding.
template <class CharLength>
bool Convert(const char* to, const char* from, std::string_view in, std::string& out, CharLength charLength) {
  iconv_t raw = iconv_open(to, from);
  if (raw == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<iconv_t, IconvCloser> cd(new iconv_t(raw));
  std::string result;
  result.reserve(in.size() + in.size() / 4 + 16);
  size_t at = 0;
  while (at < in.size()) {
    size_t ascii = at;
    while (ascii < in.size() && static_cast<unsigned char>(in[ascii]) < 0x80) ++ascii;
    result.append(in.data() + at, ascii - at);
    size_t end = ascii;
    while (end < in.size() && static_cast<unsigned char>(in[end]) >= 0x80) {
      end = std::min(in.size(), end + charLength(static_cast<unsigned char>(in[end])));
    }
    if (end > ascii && !ConvertStretch(*cd, in.substr(ascii, end - ascii), result)) return false;
    at = end;
  }
  out = std::move(result);
  return true;
}

// A lead byte of a double-byte character is followed by a trail byte that
// may lie in the ASCII range; every other byte from 0x80 on stands alone.
size_t ShiftJisCharLength(unsigned char lead) { return (lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0 ? 2 : 1; }

// In UTF-8 no byte of a multi-byte character lies below 0x80.
size_t Utf8CharLength(unsigned char /*lead*/) { return 1; }

}  // namespace

bool Utf8ToShiftJis(std::string_view utf8, std::string& out) {
  return Convert("CP932", "UTF-8", utf8, out, Utf8CharLength);
}

bool ShiftJisToUtf8(std::string_view shiftJis, std::string& out) {
  return Convert("UTF-8", "CP932", shiftJis, out, ShiftJisCharLength);
}

}  // namespace tuvo
