#include "services/device-family/control/com_brev_service_object_http_ctrl.h"

#include "services/device-family/control/control_tags.h"
#include "services/device-family/control/control_values.h"
#include "services/device-family/control/http_param_request.h"
#include "services/device-family/control/pending_request.h"

namespace tuvo {
namespace {

const ComBrevServiceObject::Identity kHttpCtrlIdentity{ComBrevServiceObjectHttpCtrl::kClassName,
                                                       ComBrevServiceObjectHttpCtrl::kInterface, ".", true, kLogDebug};
}  // namespace

ComBrevServiceObjectHttpCtrl::ComBrevServiceObjectHttpCtrl(int32_t argument, ObjectEnv env)
    : ComBrevServiceObjectOf(kHttpCtrlIdentity, argument, std::move(env)), timer_(MakeTimer()) {}

bool ComBrevServiceObjectHttpCtrl::OnStart() {
  const int32_t argument = GetNodeId();
  if (argument == 0 || GetServiceName().empty()) return false;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(control_tag::kStart)) {
    ReportTimeout("init", control_tag::kStart);
    return false;
  }
  UtilValues config = GetActiveConfig();
  if (config.IsNull()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return true;
  }
  if (!config.Lock(control_tag::kRead)) return true;
  unitId_ = GetUnitId();
  // 0 would leave a silent device's request (and the unit) waiting for
  // good: it waits the longest time-out instead, and is then reported.
  timeoutMs_ = AnswerWaitMs(EntryLong(config, argument, "timeout", 0));
  config.Unlock(control_tag::kRead);
  return true;
}

int32_t ComBrevServiceObjectHttpCtrl::Recv(TuvoMessage& message, int32_t argument) {
  if (!Device()) return 0;
  return ComBrevServiceObject::Recv(message, argument);
}

ComBrevServiceObject::Outcome ComBrevServiceObjectHttpCtrl::OnRequest(Request& request) {
  const std::string& command = request.command;
  if (command == "START" || command == "STOP") {
    log_.Debug(request.session, BaseString(kClassName), BaseString(command));
    return Outcome::kOk;
  }
  if (command != "GET" && command != "SET") return Outcome::kUnhandled;
  const auto device = Device();
  if (!device) return Outcome::kUnhandled;
  const std::string name = ReadText(request.values, "/param/name").value_or("");
  PutText(request.reply, "/param/name", name);
  const std::optional<HttpParamRequest> translated =
      command == "GET" ? TranslateHttpGet(name) : TranslateHttpSet(name, request.values);
  if (!translated) return Outcome::kError;
  if (translated->code == 3) log_.Debug(unitId_, BaseString(kClassName), BaseString("GET status"));
  if (device->SendHttpRequest(unitId_, translated->text, translated->code, translated->extra) != 0) {
    return Outcome::kError;
  }
  // Every request posted waits for its one answer: the device's (the HTTP
  // control session sends it), or the time-out's error.
  pending_.Begin(command, name);
  timer_->Start(0, translated->slowTicks ? kSlowTickMs : kTickMs, -1);
  return Outcome::kNoReply;
}

void ComBrevServiceObjectHttpCtrl::OnMessage(TuvoMessage& message, int32_t /*argument*/) {
  if (message.GetType() != kMessageDevice) return;
  UtilValues values = message.GetValues();
  const std::string name = ReadText(values, "/param/name").value_or("");
  const std::string command = ReadText(values, "/command").value_or("");
  const bool answer = command.rfind("OK.", 0) == 0 || command.rfind("ERROR.", 0) == 0;
  if (answer) {
    // A log request of any name is answered as "log".
    const std::string& waiting = pending_.Name();
    if (!pending_.Waits() || (name != waiting && !(name == "log" && waiting.find("log") != std::string::npos))) {
      // The service's own model query at start, or an answer after the
      // time-out already answered: no client waits for it.
      log_.Debug(unitId_, BaseString(kClassName), BaseString("answer nobody waits for: " + command + " " + name));
      return;
    }
    timer_->Stop();
    pending_.End();
  }
  FanOut(message);
}

bool ComBrevServiceObjectHttpCtrl::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(control_tag::kThread)) return false;
  if (!pending_.Tick(timeoutMs_)) return true;
  timer_->Stop();
  TuvoMessage report = NewClientMessage(kInterface, "ERROR." + pending_.Command(), pending_.Name());
  // The request is answered: what the device still sends is not a second answer.
  pending_.End();
  FanOut(report);
  if (const auto device = Device()) device->SendHttpRequest(unitId_, "", 0, "");
  return true;
}

std::string ComBrevServiceObjectHttpCtrl::GetPendingName() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return std::string();
  return pending_.Name();
}

uint32_t ComBrevServiceObjectHttpCtrl::GetTimeoutMs() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return timeoutMs_;
}

}  // namespace tuvo
