/*
 * Keeps the state of one recording request, with the lock taken anew in each getter and setter. No
 * timer runs: Start() stamps the monotonic clock, and GetMode() works out from that stamp and the
 * period whether the request has run out. The pre-recording wish is copied into a separate pending
 * flag at each start, which then stays up until ClearPreRecordPending(), so SetPreRecord() has to
 * come before the Start() it is meant for.
 */
#include "services/rec/service/rec_service_request_status.h"

#include "platform/clock/clock.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::rec {
namespace {

enum StatusTag : int32_t {
  kStatusTagGetMode = 15,
  kStatusTagStart = 16,
  kStatusTagStop = 17,
  kStatusTagGetPeriod = 19,
  kStatusTagSetPeriod = 20,
  kStatusTagGetPreRecord = 21,
  kStatusTagSetPreRecord = 22,
  kStatusTagGetPending = 23,
  kStatusTagClearPending = 24,
  kStatusTagGetFrameRate = 25,
  kStatusTagSetFrameRate = 26
};

constexpr int32_t kOk = 1;
constexpr int32_t kLockFailed = -1;

}  // namespace

RecServiceRequestStatus::RecServiceRequestStatus() : startTick_(Clock::TickMs()) {
  log_.SetName(BaseString("RecServiceRequestStatus"));
}

// The lock object belongs to the caller, so the lock outlasts this call and is held until the
// calling method returns. The tag names that method to the lock and in the log.
bool RecServiceRequestStatus::Take(BaseMutexLock& lock, int32_t tag) {
  if (lock.Lock(tag)) return true;
  log_.Error(tag, BaseString(""), BaseString("mutex timeout "), lock_.GetLockTag());
  return false;
}

// The end of the period itself still counts as active: started at tick 50000 with a period of 10,
// the request is on at 60000 and turned off by a read at 60001. The period is widened to 64 bits
// before the multiplication, which would overflow 32 bits above 2147483 seconds.
int32_t RecServiceRequestStatus::GetMode(bool& active) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagGetMode)) return kLockFailed;
  // The monotonic clock: setting the wall clock neither ends nor prolongs
  // a request.
  if (active_ && startTick_ + int64_t{period_} * 1000 < Clock::TickMs()) active_ = false;
  active = active_;
  return kOk;
}

// Starting a request that is already active renews it: the period counts from this call again.
int32_t RecServiceRequestStatus::Start() {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagStart)) return kLockFailed;
  startTick_ = Clock::TickMs();
  active_ = true;
  // Only ever raised here; a start without pre-recording leaves a flag that is still pending from
  // an earlier start.
  if (preRecord_) preRecordPending_ = true;
  // The level is checked first so that the time text is not built when nobody logs it.
  if (log_.GetLevel() >= kLogInfo) {
    log_.Info(kStatusTagStart, BaseString("RecStartRequest "),
              BaseString("time: " + TimeText(RecNow()) + ",preRec: " + (preRecord_ ? "true" : "false")));
  }
  return kOk;
}

int32_t RecServiceRequestStatus::Stop() {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagStop)) return kLockFailed;
  // The pending pre-recording flag stays as it is, so a stop soon after a start does not take back
  // the window that start asked for.
  active_ = false;
  return kOk;
}

int32_t RecServiceRequestStatus::GetPeriod(int32_t& seconds) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagGetPeriod)) return kLockFailed;
  seconds = period_;
  return kOk;
}

int32_t RecServiceRequestStatus::SetPeriod(int32_t seconds) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagSetPeriod)) return kLockFailed;
  // Applies to a running request too, since the end is worked out on reading: cut from 10 to 3
  // five seconds after the start, the request is over at the next GetMode().
  period_ = seconds;
  return kOk;
}

int32_t RecServiceRequestStatus::GetPreRecord(bool& preRecord) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagGetPreRecord)) return kLockFailed;
  preRecord = preRecord_;
  return kOk;
}

int32_t RecServiceRequestStatus::SetPreRecord(bool preRecord) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagSetPreRecord)) return kLockFailed;
  preRecord_ = preRecord;
  return kOk;
}

int32_t RecServiceRequestStatus::GetPreRecordPending(bool& pending) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagGetPending)) return kLockFailed;
  pending = preRecordPending_;
  return kOk;
}

int32_t RecServiceRequestStatus::ClearPreRecordPending() {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagClearPending)) return kLockFailed;
  preRecordPending_ = false;
  return kOk;
}

int32_t RecServiceRequestStatus::GetFrameRate(int32_t& rate) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagGetFrameRate)) return kLockFailed;
  rate = frameRate_;
  return kOk;
}

int32_t RecServiceRequestStatus::SetFrameRate(int32_t rate) {
  BaseMutexLock lock(lock_);
  if (!Take(lock, kStatusTagSetFrameRate)) return kLockFailed;
  frameRate_ = rate;
  return kOk;
}

}  // namespace tuvo::rec
