#pragma once
// Settings the writer and the purge share.
#include <cstdint>
#include <optional>
#include <string>

#include "services/rec-format/rec_folder.h"

namespace tuvo {
class BaseLog;
}

namespace tuvo::rec {

// The unit of the free-space thresholds of the writer and the purge.
inline constexpr int64_t kGiB = int64_t{1} << 30;

// The purge threshold (GiB) from `deleteStartFreeSpace`: at least 2, and
// above `recStopFreeSpace` so purging starts before writing stops; a value
// raised above recStop is reported at WARN.
int32_t PurgeThresholdFor(int32_t deleteStartFreeSpace, int32_t recStopFreeSpace, BaseLog& log);

// The thresholds are whole GiB, which a small volume never has free: there
// the writer would stop at once and the purge delete every recording for
// nothing. So a threshold is at most a share of the volume's size: the
// writer stops below a tenth of it free, the purge starts below a fifth,
// and the oldest recordings give way before writing has to stop. An unknown
// volume size leaves the configured threshold.
inline constexpr uint64_t kWriterVolumeShare = 10;
inline constexpr uint64_t kPurgeVolumeShare = 5;
uint64_t ThresholdBytes(int32_t gib, std::optional<uint64_t> volumeBytes, uint64_t share);

}  // namespace tuvo::rec
