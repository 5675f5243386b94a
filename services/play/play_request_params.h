#pragma once
// Parameters of playback requests as they come off the wire (texts), read
// strictly: a value that is not exactly what its parameter takes counts as
// unreadable, and the request is refused.
#include <cstdint>
#include <optional>

#include "framework/values/tree/util_values.h"

namespace tuvo::play {

// A decimal integer of 32 bits, with an optional sign.
std::optional<int32_t> ParamLong(const UtilValues& values, const char* path);
// "true" or "false".
std::optional<bool> ParamBool(const UtilValues& values, const char* path);
// A 17-digit time text of a real instant, in the store's milliseconds.
std::optional<int64_t> ParamTime(const UtilValues& values, const char* path);

}  // namespace tuvo::play
