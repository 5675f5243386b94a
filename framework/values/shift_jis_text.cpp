/*
 * Converts text between UTF-8 and code page 932 through iconv, with a new descriptor for each
 * call. The caller's output is replaced only when the whole input converts; on failure it keeps
 * its old text.
 */
#include "framework/values/shift_jis_text.h"

#include <iconv.h>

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

bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  iconv_t raw = iconv_open(to, from);
  if (raw == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<iconv_t, IconvCloser> cd(new iconv_t(raw));
  std::string result;
  result.resize(in.size() * 3 / 2 + 16);
  char* source = const_cast<char*>(in.data());  // iconv's interface is not const-correct
  size_t sourceLeft = in.size();
  size_t produced = 0;
  while (sourceLeft > 0) {
    char* target = result.data() + produced;
    size_t targetLeft = result.size() - produced;
    const size_t rc = iconv(*cd, &source, &sourceLeft, &target, &targetLeft);
    produced = result.size() - targetLeft;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno != E2BIG) return false;  // invalid or incomplete sequence
    // Twenty half-width katakana need 60 bytes in UTF-8, but the first buffer has 20 * 3 / 2 + 16
    // = 46. It grows to 92, and iconv goes on where `source` and `produced` stand.
    result.resize(result.size() * 2);
  }
  result.resize(produced);
  out = std::move(result);
  return true;
}

}  // namespace

bool Utf8ToShiftJis(std::string_view utf8, std::string& out) { return Convert("CP932", "UTF-8", utf8, out); }

bool ShiftJisToUtf8(std::string_view shiftJis, std::string& out) { return Convert("UTF-8", "CP932", shiftJis, out); }

}  // namespace tuvo
