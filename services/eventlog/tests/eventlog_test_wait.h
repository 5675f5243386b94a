#pragma once
// The bound of the event log tests' waits: long enough that it only ever
// catches a hang, however busy the machine.
#include <cstdint>

namespace tuvo::eventlog {

inline constexpr int64_t kHangMs = 30000;

}  // namespace tuvo::eventlog
