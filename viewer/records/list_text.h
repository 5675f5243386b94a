#pragma once
// The list texts of the information and event controls: values each followed
// by one ",", read from the front. Inside a value the controls write "," as
// "\," and "\" as "\\" (so a camera named "Gate, north" stays one value); the
// readers undo that, so a name with a comma never shifts the later fields.
#include <cstdint>
#include <string>
#include <string_view>

namespace tuvo::viewer {

// Takes the first value of `rest` into `value` and returns the text behind
// it and its comma. An empty `rest` gives an empty value and an empty rest;
// a last value without a comma takes the rest of the text.
std::string_view GetNextString(std::string_view rest, std::string& value);
// The same, the value read as the C library's atol reads a decimal: leading
// blanks, a sign, digits up to the first non-digit; no digits give 0.
std::string_view GetNextInt(std::string_view rest, int32_t& value);
// atol of a whole text, bounded to 32 bits.
int32_t DecimalPrefix(std::string_view text);

}  // namespace tuvo::viewer
