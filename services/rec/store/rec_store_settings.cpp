/*
 * Turns configured free-space limits into usable thresholds, in GiB and in bytes.
 */
#include "services/rec/store/rec_store_settings.h"

#include <algorithm>

#include "framework/base/log/base_log.h"

namespace tuvo::rec {

int32_t PurgeThresholdFor(int32_t deleteStartFreeSpace, int32_t recStopFreeSpace, BaseLog& log) {
  const int32_t recStop = std::max(recStopFreeSpace, 1);
  int32_t threshold = std::max(deleteStartFreeSpace, 2);
  // Equal is not enough: with 3 for both, the threshold becomes 4.
  if (threshold <= recStop) {
    threshold = recStop + 1;
    log.Warn(0, "deleteStartFreeSpace raised above recStopFreeSpace", "deleteStartFreeSpace", threshold);
  }
  return threshold;
}

uint64_t ThresholdBytes(int32_t gib, std::optional<uint64_t> volumeBytes, uint64_t share) {
  const uint64_t configured = static_cast<uint64_t>(std::max(gib, 0)) * static_cast<uint64_t>(kGiB);
  // 2 GiB on a 5 GiB volume with share 5 gives 1 GiB; share must not be zero.
  return volumeBytes ? std::min(configured, *volumeBytes / share) : configured;
}

}  // namespace tuvo::rec
