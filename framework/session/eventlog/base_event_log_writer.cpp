#include "framework/session/eventlog/base_event_log_writer.h"

#include <system_error>
#include <utility>
#include <vector>

#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {
namespace {

// The moment of the record as the 17-digit local standard time.
std::string TimeText() {
  BaseTime now(0, 0, kMakeOwning);
  now.SetCurrentTime();
  return now.GetString(kTimeLocalStandard).Str();
}

}  // namespace

BaseEventLogWriter::BaseEventLogWriter(int32_t /*argument*/) { log_.SetName(BaseString("BaseEventLogWriter")); }

BaseEventLogWriter::~BaseEventLogWriter() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (sender_.joinable()) sender_.join();
}

bool BaseEventLogWriter::Init(const char* text) {
  MutexLock lock(mutex_);
  serviceName_ = text != nullptr ? text : "";
  return true;
}

bool BaseEventLogWriter::Write(int32_t level, int32_t /*number*/, int32_t kind, const char* subject,
                               const char* point) {
  EventRecord record{level, kind, subject != nullptr ? subject : "", point != nullptr ? point : "", TimeText()};
  MutexLock lock(mutex_);
  if (stop_) return false;
  if (!threadStarted_) {
    try {
      sender_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;  // no sender yet: the record is lost, the next one tries again
    }
    threadStarted_ = true;
  }
  if (queue_.size() >= kQueueBound) {
    ++dropped_;
    ++burstDropped_;
    if (!burstOpen_) {
      burstOpen_ = true;
      ++burstsBegun_;
      wake_.notify_one();
    }
    return false;
  }
  if (burstOpen_) {
    burstOpen_ = false;
    ended_.push_back(std::exchange(burstDropped_, 0));
  }
  queue_.push_back(std::move(record));
  wake_.notify_one();
  return true;
}

uint64_t BaseEventLogWriter::GetDroppedCount() {
  MutexLock lock(mutex_);
  return dropped_;
}

size_t BaseEventLogWriter::GetQueuedCount() {
  MutexLock lock(mutex_);
  return queue_.size();
}

bool BaseEventLogWriter::HasDropsToReport() const { return burstsBegun_ > burstsWarned_ || !ended_.empty(); }

void BaseEventLogWriter::ReportDrops(UniqueMutexLock& lock) {
  if (!HasDropsToReport()) return;
  const bool warn = burstsBegun_ > burstsWarned_;
  burstsWarned_ = burstsBegun_;
  std::vector<uint64_t> ended = std::exchange(ended_, {});
  const uint64_t soFar = burstOpen_ ? burstDropped_ : (ended.empty() ? 0 : ended.back());
  lock.unlock();
  if (warn) {
    log_.Warn(0, BaseString("BaseEventLogWriter"), BaseString("event-log queue full, records dropped"),
              static_cast<int32_t>(soFar));
  }
  for (const uint64_t count : ended) {
    log_.Info(0, BaseString("BaseEventLogWriter"), BaseString("event records dropped"), static_cast<int32_t>(count));
  }
  lock.lock();
}

int32_t BaseEventLogWriter::PauseAfter(int32_t failures) {
  int64_t pause = kStartWaitMs;
  for (int32_t n = 1; n < failures && pause < kLongestPauseMs; ++n) pause *= 2;
  return static_cast<int32_t>(pause < kLongestPauseMs ? pause : kLongestPauseMs);
}

bool BaseEventLogWriter::StartSession(TuvoClientSessionControl& session) {
  session.SetTarget(BaseString(kTarget), BaseString(""), BaseString(""), -1, -1);
  return session.StartControl(BaseString(kInterface), false, kStartWaitMs);
}

void BaseEventLogWriter::Run() {
  TuvoClientSessionControl session(0, 0, kMakeShared);
  UtilValues record(0, kValuesFlat, kMakeShared);
  bool started = false;
  int32_t failures = 0;  // failed starts in a row
  UniqueMutexLock lock(mutex_);
  for (;;) {
    wake_.wait(lock.Native(),
               [this]() TUVO_REQUIRES(mutex_) { return stop_ || !queue_.empty() || HasDropsToReport(); });
    ReportDrops(lock);
    if (stop_) break;
    if (queue_.empty()) continue;
    if (!started) {
      // The record waits at the head of the queue until the service takes
      // the session; the attempts are at least kStartWaitMs apart.
      const std::string serviceName = serviceName_;
      lock.unlock();
      const int64_t begin = Clock::TickMs();
      started = StartSession(session);
      if (started) InitEventRecord(record, serviceName);
      lock.lock();
      if (!started) {
        const int64_t pause = PauseAfter(++failures) - (Clock::TickMs() - begin);
        if (pause > 0) {
          Clock::WaitFor(wake_, lock.Native(), pause, [this]() TUVO_REQUIRES(mutex_) { return stop_; });
        }
        continue;
      }
    }
    EventRecord next = queue_.front();
    lock.unlock();
    FillEventRecord(record, next);
    // Handed to the session without waiting for the service's answer. A
    // record the session could not take (the service went away after the
    // start; the session's log says so) stays at the head until the
    // session, which reconnects by itself, takes it.
    const int64_t begin = Clock::TickMs();
    const bool handed = session.SetControl(record, 0);
    lock.lock();
    if (handed) {
      failures = 0;
      if (!queue_.empty()) queue_.pop_front();
      continue;
    }
    const int64_t pause = PauseAfter(++failures) - (Clock::TickMs() - begin);
    if (pause > 0) {
      Clock::WaitFor(wake_, lock.Native(), pause, [this]() TUVO_REQUIRES(mutex_) { return stop_; });
    }
  }
  // The end: what is still queued is not sent, and is said so.
  if (burstOpen_) {
    burstOpen_ = false;
    ended_.push_back(std::exchange(burstDropped_, 0));
  }
  const size_t left = queue_.size();
  queue_.clear();
  ReportDrops(lock);
  lock.unlock();
  if (left > 0) {
    log_.Info(0, BaseString("BaseEventLogWriter"), BaseString("event records not sent"), static_cast<int32_t>(left));
  }
  if (started) {
    session.StopControl(-1);
    session.ExitTarget(-1);
  }
}

}  // namespace tuvo
