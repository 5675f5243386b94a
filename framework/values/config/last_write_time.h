#pragma once
// The text form of a tree's last-write time.
#include <cstdint>
#include <string>

namespace tuvo::values {

// "YYYYMMDDhhmmssmmm" (17 digits) in local standard time, without any
// daylight-saving shift, for `wallMs` milliseconds since 1970 UTC.
std::string LastWriteText(int64_t wallMs);

}  // namespace tuvo::values
