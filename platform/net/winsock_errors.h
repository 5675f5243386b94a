#pragma once
// Socket errors as operators know them from the logs: the Winsock code
// (10004 … 10093) of a system error number, and for each of the 33 codes its
// text, "NAME(explanation)", with the level its record is written at.
#include <cstdint>

namespace tuvo::net {

// Record levels of the table (the framework's numbering).
inline constexpr int32_t kErrorLevelError = 2;
inline constexpr int32_t kErrorLevelWarn = 3;
inline constexpr int32_t kErrorLevelDebug = 6;

// The Winsock code of an errno value; errors without one map to themselves
// (and read as "illegal code").
int32_t WinsockCodeOf(int err);

// "WSAEINTR(The blocking …)" for the 33 known codes, "illegal code" else.
const char* WinsockErrorText(int32_t code);
// The level of the code's record: WARN for 10053, DEBUG for 10057 and
// 10065, ERROR for the others and for unknown codes.
int32_t WinsockErrorLevel(int32_t code);

}  // namespace tuvo::net
