#pragma once
// Log lines are tab-separated and end with a newline, so a subject or message
// that carries control bytes (a token off the wire with CR, LF or TAB) would
// break the line apart. Such bytes are written as visible escapes instead.
#include <string>
#include <string_view>

namespace tuvo {

// TAB, CR and LF become "\t", "\r" and "\n"; every other byte below 0x20 and
// DEL become "\xHH". All other bytes (UTF-8 included) pass unchanged.
std::string EscapeLogText(std::string_view text);

}  // namespace tuvo
