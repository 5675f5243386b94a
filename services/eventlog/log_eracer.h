#pragma once
// Keeps the log folder from growing: every 10 s a pass deletes the files of
// the folder (not its subfolders) last written before today 23:59:59 minus
// the keep period, at most 10 attempts a pass. A file that cannot be
// deleted is tried again the next day.
#include <cstdint>
#include <set>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/base/object/util_object.h"

namespace tuvo::eventlog {

class LogEracer final : public UtilObject {
 public:
  static constexpr int32_t kDefaultPeriodDays = 30;
  static constexpr int32_t kPassIntervalMs = 10000;
  static constexpr int32_t kAttemptsPerPass = 10;

  LogEracer();
  ~LogEracer() override;
  LogEracer(const LogEracer&) = delete;
  LogEracer& operator=(const LogEracer&) = delete;

  void SetPeriod(int32_t days);
  // The folder to keep (tests); the data folder's "log" when never set.
  void SetFolder(const std::string& folder);
  // Starts the passes: the first after 10 s, then every 10 s. 0, or -2 when
  // the lock is not had.
  int32_t Start();
  bool ThreadCall(int32_t argument) override;

  // One pass now: the number of deletion attempts it made.
  int32_t Pass();
  // The clock deadline of the wait the thread is in (tests that drive time).
  int64_t GetWaitDeadline() const;

 private:
  int32_t PassLocked() TUVO_REQUIRES(lock_);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
  std::string folder_ TUVO_GUARDED_BY(lock_);
  int32_t periodDays_ TUVO_GUARDED_BY(lock_) = kDefaultPeriodDays;
  std::set<std::string> failed_ TUVO_GUARDED_BY(lock_);  // paths that failed today
  int32_t rememberedDay_ TUVO_GUARDED_BY(lock_) = -1;
  OwnedWorkerThread thread_{this, "LogEracer"};
};

}  // namespace tuvo::eventlog
