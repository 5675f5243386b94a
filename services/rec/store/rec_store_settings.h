#pragma once
// Settings the writer and the purge share.
#include <cstdint>
#include <string>

namespace tuvo {
class BaseLog;
}

namespace tuvo::rec {

// The recording folder when none is configured: one folder below the data
// folder, the same for the writer and the purge so the purge always works
// where the writer writes.
std::string DefaultRecDir();

// The unit of the free-space thresholds of the writer and the purge.
inline constexpr int64_t kGiB = int64_t{1} << 30;

// The purge threshold (GiB) from `deleteStartFreeSpace`: at least 2, and
// above `recStopFreeSpace` so purging starts before writing stops; a value
// raised above recStop is reported at WARN.
int32_t PurgeThresholdFor(int32_t deleteStartFreeSpace, int32_t recStopFreeSpace, BaseLog& log);

}  // namespace tuvo::rec
