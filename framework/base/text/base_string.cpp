/*
 * Implements the text type in two layers: BaseString constructors that fill a handle's
 * implementation, and BaseStringWin, which does the work on a std::string. Assign, Append and
 * Replace change the text in place, while joining, Mid and GetToken leave it alone and return a
 * new string through MakeString. Positions and lengths count bytes, not characters. GetToken only
 * computes two positions and leaves the cutting and range checks to Mid.
 */
#include "framework/base/text/base_string.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tuvo {
namespace {

// Bytes compare as signed 8-bit values, so bytes 0x80..0xFF (lead bytes of
// multi-byte characters) sort before ASCII.
int CompareSigned(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<signed char>(a[i]);
    const auto y = static_cast<signed char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part the shorter text sorts first: "ab" before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Goes through the string_view constructor so that embedded zero bytes survive; the const char*
// one would stop at the first.
BaseString MakeString(std::string text) { return BaseString(std::string_view(text)); }

}  // namespace

// Inside a constructor the virtual call resolves to BaseString::Assign, which forwards to the
// implementation the base class has just set up.
BaseString::BaseString() : UtilHandle(0, 0, kMakeOwning) { Assign(""); }

BaseString::BaseString(const char* text) : UtilHandle(0, 0, kMakeOwning) { Assign(text); }

BaseString::BaseString(std::string_view text) : UtilHandle(0, 0, kMakeOwning) {
  if (auto* impl = dynamic_cast<BaseStringWin*>(impl_)) impl->SetText(std::string(text));
}

// Handles without implementation sort before all others and are equivalent to each other, which
// keeps this a strict weak ordering as ordered containers require.
bool BaseString::Order::operator()(const BaseString& a, const BaseString& b) const {
  if (!a.HasImplementation()) return b.HasImplementation();
  if (!b.HasImplementation()) return false;
  return CompareSigned(a.View(), b.View()) < 0;
}

BaseStringWin::BaseStringWin(int32_t number) : BaseString(ImplementationRole{}), text_(std::to_string(number)) {}

BaseStringWin::BaseStringWin(ImplementationRole, std::string text)
    : BaseString(ImplementationRole{}), text_(std::move(text)) {}

BaseString& BaseStringWin::Assign(const char* text) {
  text_ = text != nullptr ? text : "";
  return *this;
}

BaseString BaseStringWin::operator+(const char* text) const {
  return MakeString(text_ + (text != nullptr ? text : ""));
}

BaseString BaseStringWin::operator+(const BaseString& other) const {
  return MakeString(text_ + other.Str());
}

bool BaseStringWin::IsLess(const BaseString& other) const { return Less(*this, other); }
bool BaseStringWin::operator==(const BaseString& other) const { return Equal(*this, other); }
// As the negation of Equal, this is true whenever either side has no text, even if both have none.
bool BaseStringWin::operator!=(const BaseString& other) const { return !Equal(*this, other); }

BaseString& BaseStringWin::Append(const BaseString& other) {
  text_.append(other.View());
  return *this;
}

bool BaseStringWin::Less(const BaseString& a, const BaseString& b) const {
  if (a.GetStringPtr() == nullptr) return true;
  if (b.GetStringPtr() == nullptr) return false;
  return CompareSigned(a.View(), b.View()) < 0;
}

bool BaseStringWin::Equal(const BaseString& a, const char* b) const {
  if (b == nullptr || a.GetStringPtr() == nullptr) return false;
  return a.View() == std::string_view(b);
}

// The swapped arguments select the overload taking a BaseString first, so this does not call
// itself.
bool BaseStringWin::Equal(const char* a, const BaseString& b) const { return Equal(b, a); }

bool BaseStringWin::Equal(const BaseString& a, const BaseString& b) const {
  if (a.GetStringPtr() == nullptr || b.GetStringPtr() == nullptr) return false;
  return a.View() == b.View();
}

int32_t BaseStringWin::Find(const char* text, int32_t start) const {
  const std::string_view needle = text != nullptr ? text : "";
  if (start < 0) start = 0;
  // A start at or past the end finds nothing, not even an empty needle; in an empty text the
  // result is therefore -1 for every search.
  if (static_cast<size_t>(start) >= text_.size()) return -1;
  const size_t at = text_.find(needle, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

BaseString BaseStringWin::Mid(int32_t start, int32_t end) const {
  const auto length = static_cast<int32_t>(text_.size());
  if (start < 0) start = 0;
  if (start >= length) return MakeString("");
  // `end` is exclusive and -1 stands for the end of the text: on "abcde", Mid(1, 3) gives "bc" and
  // Mid(1, -1) gives "bcde". Other negative ends give the empty text.
  if (end == -1 || end > length) end = length;
  if (end <= start) return MakeString("");
  return MakeString(text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// Cuts between two separator occurrences, counted from 1 at the front or from -2 at the back; 0 is
// the start of the text and -1 its end. For "a/b/c.txt" and "/", the hits are 1 and 3: from -2 to
// -1 becomes Mid(4, 9), "c.txt", and from 0 to -2 becomes Mid(0, 3), "a/b".
BaseString BaseStringWin::GetToken(const char* separator, int32_t from, int32_t to) const {
  if (separator == nullptr) return MakeString("");
  constexpr size_t kMaxOccurrences = 256;
  const std::string_view sep(separator);
  std::vector<int32_t> hits;
  if (!sep.empty()) {
    size_t at = text_.find(sep);
    while (at != std::string::npos && hits.size() < kMaxOccurrences) {
      hits.push_back(static_cast<int32_t>(at));
      // Moving on by one byte counts overlapping hits too: "aa" occurs in "aaa" at 0 and 1.
      at = text_.find(sep, at + 1);
    }
  }
  const auto n = static_cast<int32_t>(hits.size());
  const auto length = static_cast<int32_t>(text_.size());
  const auto s = static_cast<int32_t>(sep.size());
  // Index of occurrence k (1-based), or of the end when k counts from the back.
  auto index = [&](int32_t k, int32_t after) -> int32_t {
    if (k == 0) return 0;
    if (k >= 1 && k <= n) return hits[static_cast<size_t>(k - 1)] + after;
    if (k > n || k == -1) return length;
    if (k <= -2 && k >= -(n + 1)) return hits[static_cast<size_t>(n + k + 1)] + after;
    return 0;
  };
  // `from` starts behind its separator and `to` stops before its own, so neither separator ends up
  // in the token.
  return Mid(index(from, s), index(to, 0));
}

bool BaseStringWin::Replace(const char* oldText, const char* newText) {
  const std::string_view from = oldText != nullptr ? oldText : "";
  const std::string_view into = newText != nullptr ? newText : "";
  if (from.empty()) return false;
  std::string result;
  size_t count = 0;
  size_t pos = 0;
  // Searches only the original text and builds the result apart, so inserted text is never matched
  // again: replacing "a" with "aa" in "aba" ends with "aabaa". `pos` marks the first byte not yet
  // copied.
  for (size_t at = text_.find(from); at != std::string::npos; at = text_.find(from, pos)) {
    result.append(text_, pos, at - pos);
    result.append(into);
    pos = at + from.size();
    ++count;
  }
  if (count == 0) return false;
  result.append(text_, pos);
  text_ = std::move(result);
  return true;
}

}  // namespace tuvo
