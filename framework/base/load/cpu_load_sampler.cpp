#include "framework/base/load/cpu_load_sampler.h"

#include <fstream>
#include <sstream>

namespace tuvo {

std::optional<int32_t> CpuLoadSampler::Sample() {
  std::ifstream in(statPath_);
  std::string line;
  // Counters that cannot be read sample as 0, so the load falls rather than
  // staying at whatever it was when they went away.
  if (!in || !std::getline(in, line) || line.rfind("cpu ", 0) != 0) return 0;
  std::istringstream fields(line.substr(4));
  // user nice system idle iowait irq softirq steal (guest times are
  // already inside user and nice)
  uint64_t values[8] = {};
  int count = 0;
  while (count < 8 && fields >> values[count]) ++count;
  if (count < 4) return 0;
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += values[i];
  const uint64_t idle = values[3] + (count > 4 ? values[4] : 0);

  const bool first = previousTotal_ == 0;
  const uint64_t elapsed = total - previousTotal_;
  const uint64_t idleDelta = idle - previousIdle_;
  if (!first && total <= previousTotal_) return std::nullopt;  // no time elapsed
  previousIdle_ = idle;
  previousTotal_ = total;
  if (first || idleDelta > elapsed) return first ? std::optional<int32_t>(0) : std::nullopt;
  const double idleShare = static_cast<double>(idleDelta) / static_cast<double>(elapsed);
  return static_cast<int32_t>(0.1 * (1000.0 - idleShare * 1000.0 + 0.5));
}

}  // namespace tuvo
