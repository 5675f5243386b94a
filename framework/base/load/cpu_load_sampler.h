#pragma once
// CPU load samples from the kernel's per-system counters (/proc/stat): the
// share of time not idle since the previous sample, in percent.
#include <cstdint>
#include <optional>
#include <string>

namespace tuvo {

class CpuLoadSampler {
 public:
  explicit CpuLoadSampler(std::string statPath = "/proc/stat") : statPath_(std::move(statPath)) {}

  // The load since the previous call. The first call and unreadable
  // counters give 0; a call with no time elapsed (or counters that went
  // backwards) gives no sample.
  std::optional<int32_t> Sample();
  // Another source of counters: the next sample is a first one again.
  void SetStatPath(std::string path) {
    statPath_ = std::move(path);
    previousIdle_ = 0;
    previousTotal_ = 0;
  }

 private:
  std::string statPath_;
  uint64_t previousIdle_ = 0;
  uint64_t previousTotal_ = 0;
};

}  // namespace tuvo
