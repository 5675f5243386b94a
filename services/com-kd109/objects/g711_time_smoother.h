#pragma once
// The time an audio block is stamped with: blocks whose sample stamps
// follow each other (at most one block, 512 samples, apart) get times
// exactly 64 ms apart, so a listener's clock does not jitter with the
// network; anything else takes the current time. Wall milliseconds.
#include <cstdint>
#include <string>

namespace tuvo {

class G711TimeSmoother {
 public:
  static constexpr int64_t kBlockMs = 64;
  explicit G711TimeSmoother(int64_t createdMs) : lastMs_(createdMs) {}
  int64_t Next(uint32_t stamp, int64_t nowMs);

 private:
  int64_t lastMs_;
  uint32_t previousStamp_ = 0;
};

// The 17-digit local standard time text of a wall time.
std::string WallTimeText(int64_t wallMs);

}  // namespace tuvo
