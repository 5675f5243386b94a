#pragma once
// The span of recording time whose five-second files a loader has already
// loaded, so that it does not load them again, trimmed around the play
// position. Times are milliseconds of local standard time, as everywhere in
// the recording store.
#include <cstdint>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo::play {

class PlayBufferdPeriod {
 public:
  enum ContainsResult : int32_t { kInside = 2, kOutside = 3 };
  static constexpr int32_t kLockTimeout = -2;

  PlayBufferdPeriod();
  virtual ~PlayBufferdPeriod() = default;
  PlayBufferdPeriod(const PlayBufferdPeriod&) = delete;
  PlayBufferdPeriod& operator=(const PlayBufferdPeriod&) = delete;

  // kInside when start <= time < end, else kOutside.
  int32_t Contains(int64_t time);
  // Joins the loaded span [from, to) to the span. A span that neither meets
  // nor overlaps the present one replaces it on either side: the time
  // between the two was not loaded.
  int32_t Expand(int64_t from, int64_t to);
  // Cuts the span to [time - margin, time + margin]; empties it when it
  // lies outside that window.
  int32_t Reduce(int64_t time);
  int32_t SetMargin(int32_t ms);
  // Empties the span: the files must be loaded again (for a node that was
  // not kept when they were read).
  int32_t Clear();

  // The span as it stands (tests, statistics); empty when end <= start.
  void Get(int64_t& start, int64_t& end);

 private:
  void Empty() TUVO_REQUIRES(lock_);
  void Record(const char* what) TUVO_REQUIRES(lock_);

  BaseMutexHolder lock_;
  BaseLog log_{0, 0, kMakeOwning};
  int64_t start_ TUVO_GUARDED_BY(lock_);
  int64_t end_ TUVO_GUARDED_BY(lock_);
  int32_t margin_ TUVO_GUARDED_BY(lock_) = 0;
  int64_t lastReduceTime_ TUVO_GUARDED_BY(lock_);
};

}  // namespace tuvo::play
