#pragma once
// Timing statistics: how often something happens and how long it takes,
// summed up in a DEBUG line about every eleven seconds. A diagnostic: it
// measures only while its logger (named after the statistics) is at DEBUG.
#include <array>
#include <cstdint>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"

namespace tuvo {

class UtilTimeStatistics : public UtilHandle<UtilTimeStatistics> {
 public:
  UtilTimeStatistics() : UtilHandle(0, 0, kMakeEmpty) {}
  UtilTimeStatistics(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  UtilTimeStatistics(const UtilTimeStatistics&) = default;
  UtilTimeStatistics(const UtilTimeStatistics& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  UtilTimeStatistics& operator=(const UtilTimeStatistics&) = default;

  virtual bool SetName(const BaseString& name) { TUVO_FORWARD(SetName(name), false); }
  // One channel: In marks an arrival or the start of work, Out its end.
  virtual void In() { TUVO_FORWARD_VOID(In()); }
  virtual void Out() { TUVO_FORWARD_VOID(Out()); }
  // Sixteen points (0..15) along a pipeline.
  virtual void Mark(int32_t point) { TUVO_FORWARD_VOID(Mark(point)); }
  virtual void ClearPoints() { TUVO_FORWARD_VOID(ClearPoints()); }

 protected:
  explicit UtilTimeStatistics(ImplementationRole) {}
};

class UtilTimeStatisticsWin final : public UtilTimeStatistics {
 public:
  static constexpr int32_t kPoints = 16;

  explicit UtilTimeStatisticsWin(int32_t argument = 0);
  UtilTimeStatistics* NewInstance(int32_t argument) override { return new UtilTimeStatisticsWin(argument); }
  UtilTimeStatistics* Clone() override { return new UtilTimeStatisticsWin(0); }

  bool SetName(const BaseString& name) override;
  void In() override;
  void Out() override;
  void Mark(int32_t point) override;
  void ClearPoints() override;

  // Sum, count, minimum and maximum of durations in counter ticks.
  struct Durations {
    int64_t sum = 0;
    int64_t count = 0;
    int64_t min = kNoMinimum;
    int64_t max = 0;
    void Add(int64_t d);
  };
  static constexpr int64_t kNoMinimum = 1000000000000;

 private:
  bool Measuring() const { return log_.GetLevel() >= kLogDebug; }
  void ClearChannel();
  void WriteChannelSummary();
  void WritePointSummary();
  int32_t Micros(int64_t ticks) const;
  int32_t Average(const Durations& d, int64_t count) const;
  float Rate(const Durations& d) const;

  struct Point {
    bool first = true;
    int64_t last = 0;
    Durations intervals;
    Durations fromPrevious;  // its count is the point's own
  };

  BaseMutexHolder lock_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseString name_;
  bool first_ = true;
  int64_t periodStart_;
  Durations inIntervals_;
  int64_t lastIn_ = 0;
  Durations inToOut_;
  std::array<Point, kPoints> points_{};
};

}  // namespace tuvo
