#pragma once
// The service object of one I/O module of tuvo.com.adam, on the node
// "<service>[0]/unit[id]" (a client may name a channel behind it:
// ".../unit[1]/ch[5]"). Interfaces:
//   control        GET level (the session's channel), GET levelAll (bit n =
//                  channel n), SET value (switches the session's output)
//   control.event  REPORT name=event time=... when an input makes or breaks
//                  contact for long enough; polling runs only while such a
//                  session is subscribed.
//
// Locks: the object lock (sessions, channels, enabled alarms, polling) is
// never held while the module is talked to; the module link has its own
// exchange lock; the poll lock keeps the alarm counters to one poll at a
// time and away from a restart.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/base_thread.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/values/tree/util_values.h"
#include "platform/sync/annotated_mutex.h"
#include "services/com-adam/service/adam_alarm_entry.h"
#include "services/com-adam/service/adam_module_link.h"

namespace tuvo::adam {

class ComAdamUnitServiceObject final : public TuvoServiceObject {
 public:
  static constexpr const char* kClassName = "ComAdamUnitServiceObject";
  static constexpr int32_t kAlarmEntries = 32;
  static constexpr int32_t kDefaultCheckIntervalMs = 1000;
  static constexpr int32_t kShortestCheckIntervalMs = 50;
  static constexpr int32_t kDefaultTimeoutMs = 500;
  enum InterfaceType : int32_t { kNoInterface = 0, kControl = 1, kControlEvent = 2 };

  // `node` is the module's node in the active settings; 0 makes the prototype.
  explicit ComAdamUnitServiceObject(int32_t node = 0);
  ~ComAdamUnitServiceObject() override;
  ComAdamUnitServiceObject(const ComAdamUnitServiceObject&) = delete;
  ComAdamUnitServiceObject& operator=(const ComAdamUnitServiceObject&) = delete;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new ComAdamUnitServiceObject(argument); }
  TuvoServiceObject* Clone() override { return new ComAdamUnitServiceObject(0); }

  // One poll: read all levels, count the enabled alarm channels.
  bool ThreadCall(int32_t argument) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  // Reads the module's settings (again) and makes it ready; a Start after a
  // Stop starts over with the settings of that moment.
  bool Start() override;
  bool Stop() override;
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& name) override;
  // Only "serviceName" is kept.
  bool SetValue(const BaseString& name, const UtilTypedValue& value) override;

  // For tests and the benchmark.
  int32_t GetUnitId();
  int32_t GetCheckInterval();
  bool IsPolling();
  int64_t GetPollCount() const { return polls_.load(); }
  AlarmEntry GetAlarmEntry(int32_t channel);
  AdamModuleLink& Link() { return link_; }

 private:
  struct Answer {
    bool ok = false;
    std::string cause;
  };

  bool init(int32_t node);  // NOLINT(readability-identifier-naming)
  void end();               // NOLINT(readability-identifier-naming)
  void ReadSettings(const UtilValues& active, int32_t node);
  void ReadAlarmChannels(const UtilValues& active, int32_t node, int32_t checkInterval);
  // Recomputes the enabled alarms and whether to poll; under the object
  // lock. True when polling has just ended (the caller disconnects).
  bool UpdatePollingLocked() TUVO_REQUIRES(lock_);
  void RaiseAlarm(int32_t channel);
  int32_t HandleLocked(const std::string& command, int32_t session, UtilValues& values, BaseMutexLock& lock)
      TUVO_REQUIRES(lock_) TUVO_NO_THREAD_SAFETY_ANALYSIS(
          "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");
  int32_t Get(int32_t channel, UtilValues& values);
  int32_t Set(int32_t channel, UtilValues& values);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock
  int32_t node_ TUVO_GUARDED_BY(lock_) = 0;
  std::string serviceName_ TUVO_GUARDED_BY(lock_);
  std::string nodeText_ TUVO_GUARDED_BY(lock_);  // the last node a START named
  int32_t unitId_ TUVO_GUARDED_BY(lock_) = -1;
  int32_t checkInterval_ TUVO_GUARDED_BY(lock_) = kDefaultCheckIntervalMs;
  ServiceSessionList sessions_;                       // taken inside lock_
  std::map<int32_t, int32_t> channels_ TUVO_GUARDED_BY(lock_);  // -1 none
  std::map<int32_t, int32_t> interfaces_ TUVO_GUARDED_BY(lock_);  // InterfaceType
  std::array<bool, kAlarmEntries> enabled_ TUVO_GUARDED_BY(lock_){};
  bool polling_ TUVO_GUARDED_BY(lock_) = false;

  Mutex pollLock_;
  std::array<AlarmEntry, kAlarmEntries> alarms_ TUVO_GUARDED_BY(pollLock_){};
  std::atomic<int64_t> polls_{0};

  AdamModuleLink link_{log_};
  BaseThread thread_{0, kThreadSingle, kMakeOwning};
};

}  // namespace tuvo::adam
