#pragma once
// The tags the control objects give their lock waits and time-out reports.
#include <cstdint>

namespace tuvo::control_tag {

inline constexpr int32_t kThread = 20;  // the object's worker pass
inline constexpr int32_t kStart = 21;   // starting the object
inline constexpr int32_t kRead = 22;    // reading the active configuration

}  // namespace tuvo::control_tag
