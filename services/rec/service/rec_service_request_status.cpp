#include "services/rec/service/rec_service_request_status.h"

#include "framework/base/time/clock.h"
#include "services/rec/store/format/ssa_time.h"
#include "services/rec/store/rec_clock.h"

namespace tuvo::rec {
namespace {

enum Tag : int32_t {
  kTagGetMode = 15,
  kTagStart = 16,
  kTagStop = 17,
  kTagGetPeriod = 19,
  kTagSetPeriod = 20,
  kTagGetPreRecord = 21,
  kTagSetPreRecord = 22,
  kTagGetPending = 23,
  kTagClearPending = 24,
  kTagGetFrameRate = 25,
  kTagSetFrameRate = 26
};

constexpr int32_t kOk = 1;
constexpr int32_t kLockFailed = -1;

}  // namespace

RecServiceRequestStatus::RecServiceRequestStatus() : startTick_(Clock::TickMs()) {
  log_.SetName(BaseString("RecServiceRequestStatus"));
}

bool RecServiceRequestStatus::Take(BaseMutexLock& lock, int32_t tag) {
  if (lock.Lock(tag)) return true;
  log_.Error(tag, BaseString(""), BaseString("mutex timeout "), lock_.GetLockTag());
  return false;
}

int32_t RecServiceRequestStatus::GetMode(bool& active) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagGetMode)) return kLockFailed;
  // The monotonic clock: setting the wall clock neither ends nor prolongs
  // a request.
  if (active_ && startTick_ + int64_t{period_} * 1000 < Clock::TickMs()) active_ = false;
  active = active_;
  return kOk;
}

int32_t RecServiceRequestStatus::Start() {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagStart)) return kLockFailed;
  startTick_ = Clock::TickMs();
  active_ = true;
  if (preRecord_) preRecordPending_ = true;
  if (log_.GetLevel() >= kLogInfo) {
    log_.Info(kTagStart, BaseString("RecStartRequest "),
              BaseString("time: " + TimeText(RecNow()) + ",preRec: " + (preRecord_ ? "true" : "false")));
  }
  return kOk;
}

int32_t RecServiceRequestStatus::Stop() {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagStop)) return kLockFailed;
  active_ = false;
  return kOk;
}

int32_t RecServiceRequestStatus::GetPeriod(int32_t& seconds) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagGetPeriod)) return kLockFailed;
  seconds = period_;
  return kOk;
}

int32_t RecServiceRequestStatus::SetPeriod(int32_t seconds) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagSetPeriod)) return kLockFailed;
  period_ = seconds;
  return kOk;
}

int32_t RecServiceRequestStatus::GetPreRecord(bool& preRecord) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagGetPreRecord)) return kLockFailed;
  preRecord = preRecord_;
  return kOk;
}

int32_t RecServiceRequestStatus::SetPreRecord(bool preRecord) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagSetPreRecord)) return kLockFailed;
  preRecord_ = preRecord;
  return kOk;
}

int32_t RecServiceRequestStatus::GetPreRecordPending(bool& pending) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagGetPending)) return kLockFailed;
  pending = preRecordPending_;
  return kOk;
}

int32_t RecServiceRequestStatus::ClearPreRecordPending() {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagClearPending)) return kLockFailed;
  preRecordPending_ = false;
  return kOk;
}

int32_t RecServiceRequestStatus::GetFrameRate(int32_t& rate) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagGetFrameRate)) return kLockFailed;
  rate = frameRate_;
  return kOk;
}

int32_t RecServiceRequestStatus::SetFrameRate(int32_t rate) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kTagSetFrameRate)) return kLockFailed;
  frameRate_ = rate;
  return kOk;
}

}  // namespace tuvo::rec
