/*
 * Links an event control to the event log service through two sessions: one stays open between
 * StartEvent and StopEvent, the other is set up and ended again for every recorded alarm. Alarms
 * go out as value trees built by AlarmValues. Reports come back through Message, which filters
 * them and passes their text to the sink given to Bind; until then they are dropped, so Bind
 * belongs before StartEvent.
 */
#include "controls/event/event_mng_wnd.h"

#include "controls/event/event_texts.h"
#include "controls/common/record_text.h"
#include "framework/base/time/base_time.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo::controls {
namespace {

constexpr int32_t kTargetWaitMs = 2000;
constexpr int32_t kTagBind = 1;
constexpr int32_t kTagMessage = 2;

}  // namespace

CMEventMngWnd::CMEventMngWnd() {
  session_.emplace(0, 0, kMakeShared);
  record_.emplace(0, 0, kMakeShared);
  session_->SetClient(this, 0);
  record_->SetClient(this, 0);
}

// Both sessions were given this object as their client, so they are ended before it goes.
CMEventMngWnd::~CMEventMngWnd() { Stop(); }

int32_t CMEventMngWnd::Bind(EventSink sink) {
  // A sink lacking either callback is refused, and the earlier one stays in use.
  if (!sink.text || !sink.error) return kEventNoControl;
  {
    MutexLock errorGuard(errorLock_);
    // The error callback is kept a second time under its own lock, so Message can still report
    // when it fails to get lock_.
    errorOut_ = sink.error;
  }
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagBind)) return kEventMutex;
  sink_ = std::move(sink);
  return 0;
}

int32_t CMEventMngWnd::StartEvent(const std::string& address, int32_t port, const std::string& node) {
  if (started_) StopEvent();
  if (!session_) return kEventTargetSet;
  const BaseString none("");
  // Without an address the node name alone selects the target, and the port is not used.
  const bool set = address.empty()
                       ? session_->SetTarget(BaseString(node), none, none, kTargetWaitMs, -1)
                       : session_->SetTargetAddress(BaseString(address), port, BaseString(node), none, none,
                                                    kTargetWaitMs, -1);
  if (!set) return kEventTargetSet;
  // Set before StartControl, because StopEvent returns at once while the flag is false and the
  // target would then not be exited on failure.
  started_ = true;
  if (!session_->StartControl(BaseString("control.eventlog"), false, -1)) {
    StopEvent();
    return kEventStartFailed;
  }
  // Asking for "all" subscribes the session to both casts.
  if (!session_->GetControl(BaseString("all"), false, -1).HasImplementation()) return kEventNoAll;
  return 0;
}

int32_t CMEventMngWnd::StopEvent() {
  if (!started_ || !session_) return 0;
  started_ = false;
  session_->StopControl(-1);
  return session_->ExitTarget(0) ? 0 : kEventTargetExit;
}

UtilValues CMEventMngWnd::AlarmValues(const AlarmInput& input, bool full) const {
  UtilValues values(0, kValuesTree, kMakeShared);
  const auto text = [&values](const char* name, const std::string& value) {
    values.PutValue(std::string("/") + name, UtilTypedValue(value.c_str(), 0, kMakeOwning));
  };
  const std::string time = ConvertTimeText(input.alarmTime, kTimeLocal, kTimeLocalStandard, true);
  text("name", "event");
  text("AlarmNode", input.alarmNode);
  text("LiveNode", input.liveNode);
  text("UTCTime", time);
  text("LocalTime", time);
  text("CameraName", input.camName);
  text("PositionName", input.camPosName);
  text("AlarmString", input.alarmName);
  // The recorded alarm also carries the camera position and the recording times; the plain alarm
  // goes without them.
  if (full) {
    for (const auto& [name, value] : {std::pair{"Pan", input.pan}, {"Tilt", input.tilt}, {"Zoom", input.zoom},
                                      {"PreAlarmRecTime", input.preRecTime},
                                      {"PostAlarmRecTime", input.postRecTime}}) {
      values.PutValue(std::string("/") + name, UtilTypedValue(value, 0, kMakeOwning));
    }
  }
  return values;
}

int32_t CMEventMngWnd::InputEvent(const AlarmInput& input) {
  if (!started_ || !session_) return kEventNotStarted;
  session_->SetControl(AlarmValues(input, false), 0);
  return 0;
}

std::string CMEventMngWnd::RecordTarget(const std::string& liveNode) {
  const size_t open = liveNode.find('[');
  const size_t close = liveNode.find(']');
  std::string instance = "0";
  // "x[3]" gives instance 3. Without brackets, or with "]" ahead of "[", the instance stays "0";
  // the order check also keeps the length below from wrapping around.
  if (open != std::string::npos && close != std::string::npos && close > 0 && close > open) {
    instance = liveNode.substr(open + 1, close - open - 1);
  }
  return "tuvo.eventlog.local[" + instance + "]";
}

int32_t CMEventMngWnd::InputRecEvent(const AlarmInput& input) {
  if (!record_) return kEventTargetSet;
  const BaseString none("");
  if (!record_->SetTarget(BaseString(RecordTarget(input.liveNode)), none, none, kTargetWaitMs, -1)) {
    return kEventTargetSet;
  }
  // Starts as a failure, so a refused StartControl still passes through StopControl and ExitTarget
  // below. A failed exit replaces whichever result was there, even a success.
  int32_t status = kEventStartFailed;
  if (record_->StartControl(BaseString("control.eventlog"), false, -1)) {
    record_->SetControl(AlarmValues(input, true), -1);
    status = 0;
  }
  record_->StopControl(-1);
  if (!record_->ExitTarget(-1)) status = kEventTargetExit;
  return status;
}

void CMEventMngWnd::Stop() {
  // Comes first because it needs the session that is reset below. A repeated Stop, such as the one
  // from the destructor, finds nothing left to end.
  StopEvent();
  if (session_) session_->Exit();
  if (record_) record_->Exit();
  session_.reset();
  record_.reset();
}

int32_t CMEventMngWnd::Message(TuvoMessage& message, int32_t tag) {
  if (tag != 0) return kMessageNoReply;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) {
    // lock_ is not held here, so sink_ must not be touched; only the copy under errorLock_ may be
    // used.
    MutexLock errorGuard(errorLock_);
    if (errorOut_) errorOut_(0, kEventMutex);
    return kMessageNoReply;
  }
  if (!sink_.text) return kMessageNoReply;  // no control given yet: dropped
  UtilValues values(0, kValuesTree, kMakeShared);
  message.GetValues(values);
  if (TreeText(values, "/interface") != "control.event" || TreeText(values, "/command") != "REPORT") {
    return kMessageNoReply;
  }
  const std::string name = TreeText(values, "/param/name");
  // The sink is called with lock_ held, so a Bind on another thread cannot replace it during the
  // call. Reports with other names raise nothing.
  if (name == "event") sink_.text(2, AlarmTextOfReport(values));
  if (name == "error") sink_.text(3, ErrorTextOfReport(values));
  return kMessageNoReply;
}

}  // namespace tuvo::controls
