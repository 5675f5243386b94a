#pragma once
// The camera control's camera-control manager: one camera steered at a time
// through "control.camera" on its device node, and, when the control's
// configuration gives a priority above 0, the arbitration of
// "control.exclusion" at the camera registry, whose "allow"/"busy" become
// EvError(10, 1/2). A refused arbitration request is asked again on a worker
// thread after a delay that doubles from 100 ms up to 5 s.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/time/backoff.h"
#include "framework/base/object/util_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

// The three keys of the control's configuration.
struct CamCtrlSettings {
  int32_t operatorId = -1;         // "/set/sornId"
  std::string operatorName = "test";  // "/set/sornName"
  int32_t priority = -1;           // "/set/cameraControlPriority"
};

class CMCamCtrlMngWnd : public UtilLockedObject {
 public:
  using ErrorOut = std::function<void(int32_t type, int32_t code)>;
  static constexpr int64_t kFirstRetryMs = 100;
  static constexpr int64_t kLastRetryMs = 5000;

  CMCamCtrlMngWnd();
  ~CMCamCtrlMngWnd() override;

  // Takes the control's event output, reads the configuration and makes the
  // camera session again when an earlier Stop released it. -5003 without output.
  int32_t Start(ErrorOut out);
  // Ends camera control, the worker thread and both sessions.
  int32_t Stop();

  int32_t CamStartCamCtrl(const std::string& address, int32_t port, const std::string& node, int32_t cameraId);
  int32_t CamStopCamCtrl();
  int32_t CamAllStop();

  // Pan, tilt and zoom moves ("right", "left", "stop" …); speed 0..10, else 5.
  int32_t Trigger(const char* axis, const char* move, std::optional<int32_t> speed);
  int32_t Position(int32_t number);
  // SET "function" with one boolean or text value, not waiting for the reply.
  int32_t FunctionBool(const char* name, bool on);
  int32_t FunctionText(const char* name, const std::string& text);

  int32_t Message(TuvoMessage& message, int32_t tag) override;

  // Exposed for tests.
  int32_t ExclusionState() const { return exclusionState_.load(); }
  bool ArbitrationInUse() const;
  int32_t ExclusionAttempts() const { return exclusionAttempts_.load(); }
  // The delay before the next retry (0: none scheduled).
  int64_t PendingRetryDelayMs();
  // Every delay scheduled so far, in order.
  std::vector<int64_t> RetryDelays();
  // "tuvo.camera.maral[<instance of the node's first [..]>]/<node>"; a node
  // without one names instance 0.
  static std::string ExclusionTarget(const std::string& node);
  static int32_t SpeedOf(int32_t given);

 private:
  // The gate: true while arbitration is in use and "allow" is not held.
  bool HeldBack() const;
  int32_t SendRequest(const char* command, const UtilValues& values, bool wait);
  // A new exclusion session for the stored target (under lock_). The old
  // one is handed back to be ended outside the lock.
  std::optional<TuvoClientSessionControl> NewExclusion(int32_t& status) TUVO_REQUIRES(lock_);
  static void EndSession(std::optional<TuvoClientSessionControl>& session);
  void ScheduleRetry();
  void RetryLoop();
  void StopWorker();

  BaseLog log_;
  BaseMutexHolder lock_;  // the framework's mutex of the manager
  // Written under lock_ by the container's thread alone, which also reads
  // them without it (the requests, HeldBack); other threads take lock_.
  std::optional<TuvoClientSessionControl> camera_;
  CamCtrlSettings settings_;
  bool settingsRead_ = false;
  std::optional<TuvoClientSessionControl> exclusion_ TUVO_GUARDED_BY(lock_);
  std::atomic<bool> started_{false};
  std::string address_ TUVO_GUARDED_BY(lock_), node_ TUVO_GUARDED_BY(lock_);
  int32_t port_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t cameraId_ TUVO_GUARDED_BY(lock_) = -1;
  ErrorOut out_ TUVO_GUARDED_BY(lock_);
  std::atomic<int32_t> exclusionState_{0};
  std::atomic<int32_t> exclusionAttempts_{0};

  // The retry worker.
  Mutex retryMutex_;
  std::condition_variable retryWake_;
  int64_t retryDueMs_ TUVO_GUARDED_BY(retryMutex_) = -1;  // clock tick of the next retry, -1 none
  BackoffSeries retryDelay_ TUVO_GUARDED_BY(retryMutex_){Backoff{kFirstRetryMs, kLastRetryMs}};
  int64_t scheduledDelayMs_ TUVO_GUARDED_BY(retryMutex_) = 0;
  std::vector<int64_t> retryHistory_ TUVO_GUARDED_BY(retryMutex_);
  bool workerExit_ TUVO_GUARDED_BY(retryMutex_) = false;
  std::thread worker_;
};

}  // namespace tuvo::controls
