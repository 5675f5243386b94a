/*
 * Holds one value tagged as long, bool, string or float and converts it when it is read as another
 * type. A setter stores its own field and the tag, and the getters switch on that tag, passing
 * text through the parsers at the top. Comparisons go by the tag first and do not convert between
 * types. Text made from a non-string value is kept in conversion_, which the string getters share
 * and overwrite.
 */
#include "framework/base/object/util_typed_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tuvo {
namespace {

// Compares characters directly, so the result does not depend on the locale and negative char
// values need no cast, unlike std::isspace.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading white space, an optional sign, digits up to the first non-digit;
// 0 without digits. Values beyond 32 bits clamp.
int32_t ParseLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  // The comparison reads the sign and i++ then steps past it, for '+' as well as '-'. "-12ab"
  // therefore gives -12.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // The cap lies beyond both 32-bit limits yet leaves ample room for the next multiplication by
    // ten in 64 bits. "99999999999" is held at 4294967296 and ends as 2147483647; with a minus
    // sign it ends as -2147483648.
    if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // saturate; clamped below
  }
  if (negative) value = -value;
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The longest decimal number at the start (after white space): sign,
// digits, optional fraction and exponent; 0.0 when there is none.
float ParseFloat(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The number starts after the sign because std::from_chars rejects a leading '+'; a minus is
  // applied at the end instead.
  const size_t numberStart = i;
  // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." alone gives
  // 0.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0F;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent counts only if a digit follows it. For "2e+" the end stays before the 'e' and
    // the result is 2.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      end = j;
    }
  }
  double value = 0.0;
  const std::from_chars_result read =
      std::from_chars(text.data() + numberStart, text.data() + end, value, std::chars_format::general);
  // std::from_chars leaves the value untouched when the number is out of range, so the result has
  // to be chosen here.
  if (read.ec == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as zero, as a C reader gives.
    const size_t e = text.find_first_of("eE", numberStart);
    // The search may find no 'e', or one in the text behind the number; e < end rules out both.
    // "1e-999" becomes 0 and "1e999" infinity.
    const bool tiny = e < end && e + 1 < end && text[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return static_cast<float>(negative ? -value : value);
}

// Truncates toward zero; outside the 32-bit range it clamps, NaN gives 0.
int32_t FloatToLong(float value) {
  // NaN fails both range checks below and would reach the cast, whose result is then undefined.
  if (std::isnan(value)) return 0;
  // As a float this constant rounds to 2147483648, so >= catches exactly the values that do not
  // fit. The next smaller float, 2147483520, still converts.
  if (value >= 2147483647.0F) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0F) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// "%f" prints six decimals: 1.5 becomes "1.500000", and 0.0000001 becomes "0.000000".
std::string FormatFloat(float value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
  if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  // Very large magnitudes print more digits than fit; ask for the exact size.
  std::string big(static_cast<size_t>(n), '\0');
  std::snprintf(big.data(), big.size() + 1, "%f", static_cast<double>(value));
  return big;
}

}  // namespace

int32_t LongOfText(std::string_view text) { return ParseLong(text); }
// Only the exact texts "false" and "0" are false. An empty text, "False" and "00" are all true,
// although "00" read as a long is 0.
bool BoolOfText(std::string_view text) { return !(text == "false" || text == "0"); }
float FloatOfText(std::string_view text) { return ParseFloat(text); }

UtilTypedValueImp::UtilTypedValueImp(int32_t value)
    : UtilTypedValue(ImplementationRole{}), type_(kTypeLong), long_(value) {}

UtilTypedValueImp::UtilTypedValueImp() : UtilTypedValue(ImplementationRole{}) {}

// Copies the value fields into a fresh object rather than copy-constructing, so handle state such
// as the reference count starts anew.
UtilTypedValue* UtilTypedValueImp::Clone() {
  auto* copy = new UtilTypedValueImp();
  copy->type_ = type_;
  copy->long_ = long_;
  copy->bool_ = bool_;
  copy->float_ = float_;
  copy->string_ = string_;
  copy->conversion_ = conversion_;
  return copy;
}

// A null pointer is stored as an empty string. As in the other setters, fields of the other types
// keep their old contents, which the getters ignore while the tag differs.
void UtilTypedValueImp::SetString(const char* text) {
  type_ = kTypeString;
  string_ = text != nullptr ? text : "";
}

void UtilTypedValueImp::SetString(BaseString text) {
  type_ = kTypeString;
  string_ = text.Str();
}

void UtilTypedValueImp::SetFloat(float value) {
  type_ = kTypeFloat;
  float_ = value;
}

void UtilTypedValueImp::SetBool(bool value) {
  type_ = kTypeBool;
  bool_ = value;
}

void UtilTypedValueImp::SetLong(int32_t value) {
  type_ = kTypeLong;
  long_ = value;
}

// Looks through a handle to its implementation. If that is this class, the fields are copied
// without conversion; conversion_ is left out because it is rebuilt on demand. Other sources are
// read through their getters.
void UtilTypedValueImp::SetValue(const UtilTypedValue& other) {
  const UtilTypedValue* source = other.HasImplementation() ? other.GetImplementation() : &other;
  if (const auto* same = dynamic_cast<const UtilTypedValueImp*>(source)) {
    // Also true when the argument is a handle on this very object.
    if (same == this) return;
    type_ = same->type_;
    long_ = same->long_;
    bool_ = same->bool_;
    float_ = same->float_;
    string_ = same->string_;
    return;
  }
  switch (other.GetType()) {
    case kTypeLong:
      SetLong(other.GetLong());
      break;
    case kTypeBool:
      SetBool(other.GetBool());
      break;
    case kTypeString:
      SetString(other.GetString());
      break;
    case kTypeFloat:
      SetFloat(other.GetFloat());
      break;
    default:
      // A source whose type is none of the four passes on only its tag.
      type_ = other.GetType();
      break;
  }
}

// Long 1 and bool true are unequal, since types must match. Tags outside the range from kTypeLong
// to kTypeFloat are unequal even to themselves.
bool UtilTypedValueImp::IsEqual(const UtilTypedValue& other) const {
  const int32_t otherType = other.GetType();
  if (otherType != type_ || type_ < kTypeLong || type_ > kTypeFloat) return false;
  switch (type_) {
    case kTypeLong:
      return long_ == other.GetLong();
    case kTypeBool:
      return bool_ == other.GetBool();
    case kTypeString:
      return other.GetString().View() == string_;
    default:
      return float_ == other.GetFloat();
  }
}

// Different types are ordered by their type codes, so mixed values can still be sorted. Two values
// of the same type outside the four are neither less than the other.
bool UtilTypedValueImp::IsLess(const UtilTypedValue& other) const {
  const int32_t otherType = other.GetType();
  if (type_ != otherType) return type_ < otherType;
  switch (type_) {
    case kTypeLong:
      return long_ < other.GetLong();
    case kTypeBool:
      return !bool_ && other.GetBool();
    case kTypeString:
      return BaseString::Order()(BaseString(std::string_view(string_)), other.GetString());
    case kTypeFloat:
      return float_ < other.GetFloat();
    default:
      return false;
  }
}

// Text without leading digits gives 0, whereas a type without a value gives -1. A float loses its
// fraction: -2.7 reads as -2.
int32_t UtilTypedValueImp::GetLong() const {
  switch (type_) {
    case kTypeLong:
      return long_;
    case kTypeString:
      return LongOfText(string_);
    case kTypeBool:
      return bool_ ? 1 : 0;
    case kTypeFloat:
      return FloatToLong(float_);
    default:
      return -1;
  }
}

bool UtilTypedValueImp::GetBool() const {
  switch (type_) {
    case kTypeLong:
      return long_ != 0;
    case kTypeString:
      return BoolOfText(string_);
    case kTypeBool:
      return bool_;
    case kTypeFloat:
      return float_ != 0.0F;
    default:
      return false;
  }
}

// Large longs are rounded to float precision: 16777217 reads back as 16777216.
float UtilTypedValueImp::GetFloat() const {
  switch (type_) {
    case kTypeLong:
      return static_cast<float>(long_);
    case kTypeString:
      return FloatOfText(string_);
    case kTypeBool:
      return bool_ ? 1.0F : 0.0F;
    case kTypeFloat:
      return float_;
    default:
      return -1.0F;
  }
}

// The pointer leads into string_ or conversion_, so it holds only until the value is set or
// converted again. Being const does not make this read-only: it writes conversion_, so threads
// sharing a value need a lock.
const char* UtilTypedValueImp::GetStringPtr() const {
  switch (type_) {
    case kTypeString:
      return string_.c_str();
    case kTypeLong:
      conversion_ = std::to_string(long_);
      break;
    case kTypeBool:
      conversion_ = bool_ ? "true" : "false";
      break;
    case kTypeFloat:
      conversion_ = FormatFloat(float_);
      break;
    default:
      conversion_.clear();
      break;
  }
  return conversion_.c_str();
}

std::string_view UtilTypedValueImp::GetStringView() const {
  // Must run before the sizes are read, since it fills conversion_. Taking the length from the
  // string keeps any embedded null characters.
  const char* text = GetStringPtr();
  return type_ == kTypeString ? std::string_view(string_) : std::string_view(text, conversion_.size());
}

BaseString UtilTypedValueImp::GetString() const {
  const char* text = GetStringPtr();
  return BaseString(std::string_view(text, type_ == kTypeString ? string_.size() : conversion_.size()));
}

void UtilTypedValueImp::Dump(BaseLog& /*log*/, const BaseString& /*name*/) const {
  // Deliberately not emitted: tree dumps are a debugging aid that costs
  // nothing in production. DumpLine gives the line it would write.
}

// Reads the value through the interface, so it accepts a handle as well as an implementation. A
// long 5 named "count" gives "count = (long)5".
std::string UtilTypedValue::DumpLine(const UtilTypedValue& value, const BaseString& name) {
  const std::string n = name.Str();
  std::string line;
  switch (value.GetType()) {
    case kTypeLong:
      line = n + " = (long)" + std::to_string(value.GetLong());
      break;
    case kTypeBool:
      line = n + " = (bool)" + (value.GetBool() ? "true" : "false");
      break;
    case kTypeString:
      line = n + " = (string)" + value.GetString().Str();
      break;
    case kTypeFloat:
      line = n + " = (float)" + FormatFloat(value.GetFloat());
      break;
    case kTypeDefault:
      line = n + " = (default)";
      break;
    case kTypeError:
      line = n + " = (error)";
      break;
    default:
      line = n + " = (illigal type)";
      break;
  }
  // The line lives in a 1024-byte buffer: longer lines are cut.
  if (line.size() > 1023) line.resize(1023);
  return line;
}

}  // namespace tuvo
