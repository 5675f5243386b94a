// One movable axis of a simulated camera (pan, tilt, zoom or focus): a value
// in the device's own units that moves at a speed while a move runs.
#pragma once
#include <algorithm>
#include <cstdint>

namespace kdsim {

class MotionAxis {
 public:
  MotionAxis(int min, int max, int value) : min_(min), max_(max), value_(std::clamp(value, min, max)) {}

  int Value(std::int64_t now_ms) const {
    if (dir_ == 0) return value_;
    const double moved = per_second_ * static_cast<double>(now_ms - since_ms_) / 1000.0;
    const double v = value_ + dir_ * moved;
    return static_cast<int>(std::clamp(v, static_cast<double>(min_), static_cast<double>(max_)));
  }
  bool Set(int v) {
    if (v < min_ || v > max_) return false;
    value_ = v;
    dir_ = 0;
    return true;
  }
  // speed_percent 0..100: full range in ten seconds at 100.
  void Start(int dir, int speed_percent, std::int64_t now_ms) {
    value_ = Value(now_ms);
    dir_ = dir;
    per_second_ = (max_ - min_) * std::clamp(speed_percent, 1, 100) / 1000.0;
    since_ms_ = now_ms;
  }
  void Stop(std::int64_t now_ms) {
    value_ = Value(now_ms);
    dir_ = 0;
  }
  bool moving() const { return dir_ != 0; }

 private:
  int min_;
  int max_;
  int value_;
  int dir_ = 0;
  double per_second_ = 0;
  std::int64_t since_ms_ = 0;
};

}  // namespace kdsim
