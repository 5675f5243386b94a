#pragma once
// One recording request: what the control session that owns it wants of
// its recorder — recording on or off, for how long after its latest start,
// at which rate, with or without a pre-recording window. A start lasts
// `period` seconds; reading the mode after that turns the request off.
#include <cstdint>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo::rec {

class RecServiceRequestStatus {
 public:
  static constexpr int32_t kDefaultPeriod = 10;
  static constexpr int32_t kDefaultFrameRate = 1;

  RecServiceRequestStatus();
  virtual ~RecServiceRequestStatus() = default;
  RecServiceRequestStatus(const RecServiceRequestStatus&) = delete;
  RecServiceRequestStatus& operator=(const RecServiceRequestStatus&) = delete;

  // Each answers 1, or -1 (and changes nothing) when the request's lock
  // could not be had.
  int32_t GetMode(bool& active);
  int32_t Start();
  int32_t Stop();
  int32_t GetPeriod(int32_t& seconds);
  int32_t SetPeriod(int32_t seconds);
  int32_t GetPreRecord(bool& preRecord);
  int32_t SetPreRecord(bool preRecord);
  int32_t GetPreRecordPending(bool& pending);
  int32_t ClearPreRecordPending();
  int32_t GetFrameRate(int32_t& rate);
  int32_t SetFrameRate(int32_t rate);

 private:
  bool Take(BaseMutexLock& lock, int32_t tag) TUVO_TRY_ACQUIRE(true, lock);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
  bool active_ TUVO_GUARDED_BY(lock_) = false;
  int32_t period_ TUVO_GUARDED_BY(lock_) = kDefaultPeriod;
  int32_t frameRate_ TUVO_GUARDED_BY(lock_) = kDefaultFrameRate;
  bool preRecord_ TUVO_GUARDED_BY(lock_) = false;
  bool preRecordPending_ TUVO_GUARDED_BY(lock_) = false;
  int64_t startTick_ TUVO_GUARDED_BY(lock_);  // monotonic ms of the latest start
};

}  // namespace tuvo::rec
