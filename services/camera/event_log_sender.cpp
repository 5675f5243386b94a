#include "services/camera/event_log_sender.h"

namespace tuvo::camera {

void EventLogSender::Start() {
  if (worker_.Running()) return;
  session_.Share(TuvoClientSessionControl(0, 0, kMakeShared));
  session_.SetTarget(BaseString(kEventLogTarget), BaseString(""), BaseString(""), -1, -1);
  session_.StartControl(BaseString(kEventLogInterface), false, 0);
  worker_.Start();
}

void EventLogSender::Stop() {
  worker_.Stop();
  if (session_.HasImplementation()) {
    session_.StopControl(0);
    session_.ExitTarget(0);
    session_.Reset();
  }
}

void EventLogSender::Post(const UtilValues& entry) {
  if (!worker_.Running()) return;
  const int64_t dropped = worker_.Post(entry);
  if (dropped != 0) {
    log_.Warn(0, BaseString("EventLogSender"), BaseString("event-log entries dropped"), static_cast<int32_t>(dropped));
  }
}

void EventLogSender::Send(UtilValues& entry) {
  // Assignment copies the entry into a tree of the default kind: the SET
  // takes its parameters from the top level of a tree, and the callers
  // build their entries flat.
  UtilValues parameters;
  parameters = entry;
  if (!session_.SetControl(parameters, -1)) {
    log_.Warn(0, BaseString(kEventLogTarget), BaseString("event-log entry not taken"));
  }
}

}  // namespace tuvo::camera
