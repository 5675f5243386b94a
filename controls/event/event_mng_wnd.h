#pragma once
// The event control's event manager: a control session on "control.eventlog"
// of an event log, whose alarm and error casts become the control's
// EvSystemAlarm and EvSystemError texts, and the container's alarm records
// sent to an event log.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

constexpr int32_t kEventNoControl = -6003;
constexpr int32_t kEventTargetSet = -6101;
constexpr int32_t kEventTargetExit = -6102;
constexpr int32_t kEventNotStarted = -6111;
constexpr int32_t kEventStartFailed = -6201;
constexpr int32_t kEventNoAll = -6203;
constexpr int32_t kEventMutex = -6251;

// What the manager raises on its control (dispatch ids of the event interface).
struct EventSink {
  std::function<void(int32_t dispid, const std::string& text)> text;   // 2 alarm, 3 error
  std::function<void(int32_t type, int32_t code)> error;               // EvError
};

// The arguments of EvtInputEvent and EvtInputRecEvent.
struct AlarmInput {
  std::string alarmNode, liveNode, camName, camPosName, alarmName;
  int32_t pan = 0, tilt = 0, zoom = 0, postRecTime = 0, preRecTime = 0;
  std::string alarmTime;
};

class CMEventMngWnd : public UtilLockedObject {
 public:
  CMEventMngWnd();
  ~CMEventMngWnd() override;

  int32_t Bind(EventSink sink);
  int32_t StartEvent(const std::string& address, int32_t port, const std::string& node);
  int32_t StopEvent();
  int32_t InputEvent(const AlarmInput& input);
  int32_t InputRecEvent(const AlarmInput& input);
  // Ends the sessions for good.
  void Stop();

  // The record session's target: instance from the live node's first "[n]".
  static std::string RecordTarget(const std::string& liveNode);

  int32_t Message(TuvoMessage& message, int32_t tag) override;

 private:
  UtilValues AlarmValues(const AlarmInput& input, bool full) const;

  std::optional<TuvoClientSessionControl> session_;
  std::optional<TuvoClientSessionControl> record_;
  bool started_ = false;  // container's thread only
  BaseMutexHolder lock_;  // the framework's mutex: its wait ends a stuck callback
  EventSink sink_ TUVO_GUARDED_BY(lock_);
  // EvError when lock_ cannot be had; never held for long.
  Mutex errorLock_;
  std::function<void(int32_t type, int32_t code)> errorOut_ TUVO_GUARDED_BY(errorLock_);
};

}  // namespace tuvo::controls
