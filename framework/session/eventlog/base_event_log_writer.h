#pragma once
// The event-log forwarding writer (log-writer slot 2): every log record that
// reached the daily file and names a point becomes an event record (see
// event_record.h), sent with SET on "control.eventlog" to the local
// event-log service "tuvo.eventlog.local[0]" through a client control
// session.
//
// A logging thread never waits for the service: Write only puts the record
// into a bounded queue, and the writer's own sender thread starts the
// session and hands the records over in order. While the service is down or
// stalled the queue fills; records beyond the bound are counted and
// dropped, with one WARN when such a burst begins and one INFO with the
// number dropped when it ends (a record is taken again, or the writer ends).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/session/eventlog/event_record.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class TuvoClientSessionControl;

class BaseEventLogWriter final : public BaseLogWriter {
 public:
  // Records waiting to be sent at most.
  static constexpr size_t kQueueBound = 1000;
  // The wait of each session start; also the first pause before the next
  // attempt, which doubles with every further failure up to kLongestPauseMs
  // (a service that is not running is not asked every second).
  static constexpr int32_t kStartWaitMs = 1000;
  static constexpr int32_t kLongestPauseMs = 60000;
  // The pause after `failures` failed starts in a row (1 or more).
  static int32_t PauseAfter(int32_t failures);
  static constexpr const char* kTarget = "tuvo.eventlog.local[0]";
  static constexpr const char* kInterface = "control.eventlog";

  explicit BaseEventLogWriter(int32_t argument = 0);
  ~BaseEventLogWriter() override;
  BaseEventLogWriter(const BaseEventLogWriter&) = delete;
  BaseEventLogWriter& operator=(const BaseEventLogWriter&) = delete;

  BaseLogWriter* NewInstance(const char* /*text*/) override { return new BaseEventLogWriter(0); }
  BaseLogWriter* NewInstance(int32_t /*argument*/) override { return new BaseEventLogWriter(0); }

  // (level, number, point kind, subject, point name): true when the record
  // was queued, false when it was dropped. The number is not used.
  bool Write(int32_t level, int32_t number, int32_t kind, const char* subject, const char* point) override;
  // The service name: the program's base name.
  bool Init(const char* text) override;

  // Records dropped since the writer was made.
  uint64_t GetDroppedCount();
  // Records waiting in the queue.
  size_t GetQueuedCount();

 private:
  void Run();
  // Sets the target and starts the control; true when started.
  static bool StartSession(TuvoClientSessionControl& session);
  bool HasDropsToReport() const TUVO_REQUIRES(mutex_);
  // Writes the WARN of a burst that began, or the INFO of one that ended
  // (mutex_ held by `lock`, released while writing).
  void ReportDrops(UniqueMutexLock& lock) TUVO_REQUIRES(mutex_)
      TUVO_NO_THREAD_SAFETY_ANALYSIS("gives `lock` back while it logs and takes it again before returning");

  BaseLog log_{0, 0, kMakeOwning};

  Mutex mutex_;
  std::condition_variable wake_;
  std::string serviceName_ TUVO_GUARDED_BY(mutex_);
  std::deque<EventRecord> queue_ TUVO_GUARDED_BY(mutex_);
  uint64_t dropped_ TUVO_GUARDED_BY(mutex_) = 0;
  uint64_t burstDropped_ TUVO_GUARDED_BY(mutex_) = 0;  // dropped in the burst now open
  bool burstOpen_ TUVO_GUARDED_BY(mutex_) = false;  // records are being dropped
  uint64_t burstsBegun_ TUVO_GUARDED_BY(mutex_) = 0;
  uint64_t burstsWarned_ TUVO_GUARDED_BY(mutex_) = 0;
  std::vector<uint64_t> ended_ TUVO_GUARDED_BY(mutex_);  // counts of bursts ended, not yet reported
  bool stop_ TUVO_GUARDED_BY(mutex_) = false;
  bool threadStarted_ TUVO_GUARDED_BY(mutex_) = false;
  std::thread sender_;                // started by the first record; joined by the destructor
};

}  // namespace tuvo
