/*
 * Keeps one half-open span of loaded time behind a mutex. Expand joins or replaces it after a
 * load, Reduce trims it around the play position, and Contains tells whether a time is covered.
 * The margin starts at 0, so SetMargin has to come before Reduce for a window of any width to
 * remain.
 */
#include "services/play/loader/play_bufferd_period.h"

#include "services/rec-format/rec_clock.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play {
namespace {

enum Tag : int32_t {
  kTagContains = 0,
  kTagExpand = 1,
  kTagReduce = 2,
  kTagMargin = 3,
  kTagGet = 4,
  kTagClear = 5
};

// "20000101000000000": the end of an empty span.
constexpr int64_t kEmptyEnd = 946684800000;
constexpr int64_t kDayMs = 86400000;

}  // namespace

PlayBufferdPeriod::PlayBufferdPeriod() : start_(rec::RecNow()), end_(kEmptyEnd), lastReduceTime_(start_) {
  log_.SetName("PlayBufferdPeriod");
}

// Returns from the calling method on a timeout, so it fits only those returning int32_t; Get locks
// by hand and leaves its arguments untouched.
#define TUVO_PERIOD_LOCK(tag)                                 \
  BaseMutexLock lock(lock_);                                  \
  if (!lock.Lock(tag)) {                                      \
    log_.Error(tag, BaseString("mutex time out"), BaseString("")); \
    return kLockTimeout;                                      \
  }

int32_t PlayBufferdPeriod::Contains(int64_t time) {
  TUVO_PERIOD_LOCK(kTagContains);
  return start_ <= time && time < end_ ? kInside : kOutside;
}

int32_t PlayBufferdPeriod::Expand(int64_t from, int64_t to) {
  TUVO_PERIOD_LOCK(kTagExpand);
  // Spans that just touch are joined: [0, 5000) and [5000, 10000) become [0, 10000).
  if (end_ <= start_ || to < start_ || from > end_) {
    // Empty, or apart from the span on either side: the gap between them
    // holds files nobody loaded, so the new span stands alone.
    start_ = from;
    end_ = to;
  } else {
    if (from < start_) start_ = from;
    if (end_ < to) end_ = to;
  }
  Record("PlayBufferdPeriod expand ");
  return 1;
}

int32_t PlayBufferdPeriod::Reduce(int64_t time) {
  TUVO_PERIOD_LOCK(kTagReduce);
  if (time == lastReduceTime_) return 1;
  lastReduceTime_ = time;
  // With a margin of 10000, a span [0, 60000) reduced at 30000 becomes [20000, 40000).
  const int64_t upper = time + margin_;
  if (upper < start_) {
    Empty();
  } else if (upper < end_) {
    end_ = upper;
  }
  const int64_t lower = time - margin_;
  if (end_ < lower) {
    Empty();
  } else if (start_ < lower) {
    start_ = lower;
  }
  Record("PlayBufferdPeriod reduce ");
  return 1;
}

int32_t PlayBufferdPeriod::SetMargin(int32_t ms) {
  TUVO_PERIOD_LOCK(kTagMargin);
  margin_ = ms;
  return 1;
}

int32_t PlayBufferdPeriod::Clear() {
  TUVO_PERIOD_LOCK(kTagClear);
  Empty();
  Record("PlayBufferdPeriod clear ");
  return 1;
}

void PlayBufferdPeriod::Get(int64_t& start, int64_t& end) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagGet)) return;
  start = start_;
  end = end_;
}

#undef TUVO_PERIOD_LOCK

// An end in 2000 and a start one day ahead put end before start, so Contains finds nothing inside
// and the next Expand takes its span as given.
void PlayBufferdPeriod::Empty() {
  end_ = kEmptyEnd;
  start_ = rec::RecNow() + kDayMs;
}

void PlayBufferdPeriod::Record(const char* what) {
  // Checked first to spare building the time texts when they would not be logged.
  if (log_.GetLevel() < kLogDebug) return;
  log_.Debug(0, BaseString(what),
             BaseString("start:" + rec::TimeText(start_) + "  end:" + rec::TimeText(end_)));
}

}  // namespace tuvo::play
