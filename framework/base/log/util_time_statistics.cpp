/*
 * Gathers the gaps between calls, and the times from In to Out or from one point to the next, and
 * writes them as DEBUG lines. No timer runs here: the In or Mark that finds the period over writes
 * the summary and starts a new one, so nothing is written once calls stop. The channel and the
 * points keep separate durations but share periodStart_.
 */
#include "framework/base/log/util_time_statistics.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"

namespace tuvo {
namespace {

// The counter: microseconds of the clock seam.
constexpr int64_t kCounterFrequency = 1000000;

int64_t Counter() { return Clock::TickUs(); }

}  // namespace

void UtilTimeStatisticsWin::Durations::Add(int64_t d) {
  sum += d;
  ++count;
  min = std::min(min, d);
  max = std::max(max, d);
}

UtilTimeStatisticsWin::UtilTimeStatisticsWin(int32_t /*argument*/)
    : UtilTimeStatistics(ImplementationRole{}), periodStart_(Counter()) {
  ClearChannel();
  ClearPoints();
}

bool UtilTimeStatisticsWin::SetName(const BaseString& name) {
  name_ = name;
  return log_.SetName(name);
}

void UtilTimeStatisticsWin::ClearChannel() {
  inIntervals_ = Durations{};
  inToOut_ = Durations{};
}

void UtilTimeStatisticsWin::ClearPoints() {
  const int64_t now = Counter();
  periodStart_ = now;
  for (auto& p : points_) p = Point{true, now, {}, {}};
}

void UtilTimeStatisticsWin::In() {
  if (!Measuring()) return;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 1)) return;
  const int64_t now = Counter();
  if (first_) {
    periodStart_ = now;
    first_ = false;
  } else {
    inIntervals_.Add(now - lastIn_);
    // Whole seconds are compared, so a period lasts at least 11 s: 10999999 us divides to 10 and
    // goes on, 11000000 us gives 11 and writes.
    if ((now - periodStart_) / kCounterFrequency <= 10) {
      lastIn_ = now;
      return;
    }
    WriteChannelSummary();
    periodStart_ = now;
  }
  ClearChannel();
  lastIn_ = now;
}

void UtilTimeStatisticsWin::Out() {
  if (!Measuring()) return;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 2)) return;
  // Measured from the latest In: of two Ins before one Out, the first gets no duration.
  if (!first_) inToOut_.Add(Counter() - lastIn_);
}

void UtilTimeStatisticsWin::Mark(int32_t point) {
  if (!Measuring() || point < 0 || point >= kPoints) return;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 1)) return;
  const int64_t now = Counter();
  Point& p = points_[static_cast<size_t>(point)];
  if (p.first) {
    p.first = false;
  } else {
    p.intervals.Add(now - p.last);
    if (point > 0) {
      const Point& previous = points_[static_cast<size_t>(point - 1)];
      // A previous point not marked since the last clear still holds the clear time, so the
      // distance then counts from there.
      p.fromPrevious.Add(now - previous.last);
    }
  }
  p.last = now;
  if ((now - periodStart_) / kCounterFrequency > 10) {
    WritePointSummary();
    // Sets first on every point again, so the next Mark of each only stores a start time. In, by
    // contrast, keeps lastIn_ across its summary and loses no interval.
    ClearPoints();
    periodStart_ = now;
  }
}

int32_t UtilTimeStatisticsWin::Micros(int64_t ticks) const {
  const int64_t us = ticks * 1000000 / kCounterFrequency;
  // Saturates instead of wrapping: 3000000000 us becomes 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(us, INT32_MIN, INT32_MAX));
}

int32_t UtilTimeStatisticsWin::Average(const Durations& d, int64_t count) const {
  if (count <= 0) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(d.sum * 1000000 / (kCounterFrequency * count), INT32_MIN, INT32_MAX));
}

float UtilTimeStatisticsWin::Rate(const Durations& d) const {
  const int32_t average = Average(d, d.count);
  // Calls per second from the average gap: 20000 us gives 50. A zero average would divide by zero,
  // so it yields 0.
  return average == 0 ? 0.0F : static_cast<float>((1e12 / average) * 0.000001);
}

void UtilTimeStatisticsWin::WriteChannelSummary() {
  if (inIntervals_.count <= 0) return;
  char text[256];
  const int n = std::snprintf(text, sizeof text, "[In] f=%f ave1=%d min1=%d max1=%d", static_cast<double>(Rate(inIntervals_)),
                              Average(inIntervals_, inIntervals_.count), Micros(inIntervals_.min),
                              Micros(inIntervals_.max));
  if (inToOut_.count > 0 && n > 0) {
    // Continues at text + n, over the first part's terminator.
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "  [In-Out] ave=%d min=%d max=%d",
                  Average(inToOut_, inToOut_.count), Micros(inToOut_.min), Micros(inToOut_.max));
  }
  log_.Debug(0, name_, BaseString(text));
}

void UtilTimeStatisticsWin::WritePointSummary() {
  for (int32_t i = 0; i < kPoints; ++i) {
    const Point& p = points_[static_cast<size_t>(i)];
    if (p.intervals.count <= 0) continue;
    char text[256];
    const int n = std::snprintf(text, sizeof text, "[%d] f=%f ave=%d min=%d max=%d", i,
                                static_cast<double>(Rate(p.intervals)), Average(p.intervals, p.intervals.count),
                                Micros(p.intervals.min), Micros(p.intervals.max));
    if (i + 1 < kPoints && n > 0) {
      // The distance from i to i + 1 is stored in the later point but shown on the line of the
      // earlier one.
      const Point& nextPoint = points_[static_cast<size_t>(i + 1)];
      if (nextPoint.intervals.count > 0) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "  [%d-%d] ave=%d min=%d max=%d", i, i + 1,
                      Average(nextPoint.fromPrevious, nextPoint.intervals.count), Micros(nextPoint.fromPrevious.min),
                      Micros(nextPoint.fromPrevious.max));
      }
    }
    log_.Debug(0, name_, BaseString(text));
  }
}

}  // namespace tuvo
