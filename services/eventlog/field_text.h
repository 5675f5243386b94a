#pragma once
// Record fields written into lines of text (the status-message log, syslog):
// a field comes from any sender, so it is escaped (CR, LF, TAB, '"', '\\'
// and other control bytes) and capped, and no sender can forge a line or
// break out of its quotes.
#include <string>
#include <string_view>

namespace tuvo::eventlog {

// Longest field kept, in bytes of its text before escaping.
inline constexpr size_t kFieldLimit = 1000;
// Put after a field that was cut at kFieldLimit.
inline constexpr std::string_view kCutMarker = "...(cut)";

// The field capped (at a UTF-8 character boundary) and escaped.
std::string FieldText(std::string_view text);

}  // namespace tuvo::eventlog
