#pragma once
// The text of a capture record ("Send <-", "Recv ->"): the header as one
// line, its first two CR LF pairs shown as "$#", and the value of every
// parameter whose name contains "pass" (any letter case) replaced by "***"
// so that passwords never reach a log file.
#include <string>
#include <string_view>

namespace tuvo {

// Headers this long or longer give no record (the capture block's size).
inline constexpr size_t kCaptureLimit = 2048;

// The record text; empty when the header does not fit the capture block.
std::string CaptureText(std::string_view header);

}  // namespace tuvo
