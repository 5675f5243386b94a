#pragma once
// How long the worker tests wait for an event before calling it a hang: the
// limit only catches hangs, never stands in for the event itself.
#include <cstdint>

namespace tuvo::platform {

inline constexpr int64_t kHangMs = 20000;

}  // namespace tuvo::platform
