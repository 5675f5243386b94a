#pragma once
// Texts inside the programs are UTF-8; the XML files and payloads are
// Shift_JIS (code page 932). These convert whole texts and refuse, rather
// than guess, a byte sequence or character the other side cannot hold.
#include <string>
#include <string_view>

namespace tuvo {

bool Utf8ToShiftJis(std::string_view utf8, std::string& out);
bool ShiftJisToUtf8(std::string_view shiftJis, std::string& out);

}  // namespace tuvo
