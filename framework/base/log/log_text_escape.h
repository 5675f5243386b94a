#pragma once
// Log lines are tab-separated UTF-8 that end with a newline, so a subject or
// message that carries control bytes (a token off the wire with CR, LF or
// TAB) would break the line apart, and stray bytes from a client would make
// the whole file invalid text. Such bytes are written as visible escapes.
#include <string>
#include <string_view>

namespace tuvo {

// A backslash becomes "\\\\" (so every escape in a line is one of these);
// TAB, CR and LF become "\t", "\r" and "\n"; every other byte below 0x20,
// DEL, the bytes of a C1 control character (U+0080..U+009F) and every byte
// that is not part of a well-formed UTF-8 character become "\xHH". Valid
// multi-byte characters (a camera name in Japanese) pass unchanged.
std::string EscapeLogText(std::string_view text);

}  // namespace tuvo
