/*
 * Turns clients' GET and SET messages into HTTP requests to one device unit and brings the answers
 * back to the sessions. Recv translates and posts a request; if an answer is awaited, it keeps the
 * command and name and starts the timer. Message ends that wait when the matching answer comes,
 * while ThreadCall counts ticks and reports an error when time runs out. All three work on the
 * pending fields under lock_. The service name has to be set before Start, which reads the unit
 * and the time-out from the configuration.
 */
#include "services/com-kd109/control/com_brev_service_object_http_ctrl.h"

#include "services/com-kd109/control/control_environment.h"
#include "services/com-kd109/control/http_param_request.h"

namespace tuvo {
namespace {
enum Tag : int32_t { kTagThread = 3, kTagMessage = 5, kTagRecv = 6, kTagStart = 23 };
constexpr uint32_t kShortestTimeoutMs = 5000;
constexpr uint32_t kLongestTimeoutMs = 30000;
}  // namespace

ComBrevServiceObjectHttpCtrl::ComBrevServiceObjectHttpCtrl(int32_t nodeId)
    : ComBrevControlObject(kClassName, kInterface, true), nodeId_(nodeId) {}

// The timer's target is this object, so Exit is called while the members that ThreadCall uses
// still exist.
ComBrevServiceObjectHttpCtrl::~ComBrevServiceObjectHttpCtrl() { timer_.Exit(); }

bool ComBrevServiceObjectHttpCtrl::Start() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) {
    LockFailed("Start");
    return false;
  }
  if (nodeId_ == 0 || serviceName_.empty()) return false;
  timer_.SetTarget(this, kClassName);
  timer_.SetPriority(-1);
  const UtilValues config = ControlObjectEnvironment::ActiveConfig(serviceName_);
  // A missing configuration is logged but the start still succeeds; unitId_ and timeoutMs_ then
  // keep the values they had.
  if (config.IsNull()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return true;
  }
  bool ok = true;
  if (const int32_t id = config.GetId(nodeId_, PathText("id")); id >= 0) {
    const int32_t v = config.GetLong(id, ok);
    if (ok) unitId_ = v;
  }
  uint32_t raw = 0;
  if (const int32_t id = config.GetId(nodeId_, PathText("timeout")); id >= 0) {
    // Set again because reading the unit id may have left it false.
    ok = true;
    const int32_t v = config.GetLong(id, ok);
    if (ok) raw = static_cast<uint32_t>(v);
  }
  // 0 stays 0 and turns the time-out report off. Other values are brought into range: 2000 becomes
  // 5000 and 60000 becomes 30000. A negative setting is a very large number after the cast, so it
  // becomes 30000 too.
  timeoutMs_ = raw == 0 ? 0 : raw < kShortestTimeoutMs ? kShortestTimeoutMs : raw > kLongestTimeoutMs ? kLongestTimeoutMs : raw;
  return true;
}

int32_t ComBrevServiceObjectHttpCtrl::Recv(TuvoMessage& message, int32_t /*argument*/) {
  const auto device = ControlObjectEnvironment::Device();
  if (!device) return 0;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagRecv)) {
    LockFailed("Recv");
    return 0;
  }
  UtilValues values = message.GetValues();
  const int32_t session = ReadInt(values, "/header/session", 0);
  const std::string command = ReadText(values, "/command").value_or("");
  const std::string name = ReadText(values, "/param/name").value_or("");
  PutText(values, "/interface", kInterface);
  if (command == "START" || command == "STOP") {
    log_.Debug(session, BaseString(kClassName), BaseString(command));
    PutText(values, "/command", "OK." + command);
    return kMessageReply;
  }
  if (command != "GET" && command != "SET") {
    ClearCommand(values);
    return kMessageReply;
  }
  PutText(values, "/param/name", name);
  const std::optional<HttpParamRequest> request =
      command == "GET" ? TranslateHttpGet(name) : TranslateHttpSet(name, values);
  if (!request) {
    PutText(values, "/command", "ERROR." + command);
    return kMessageReply;
  }
  if (request->code == 3) log_.Debug(unitId_, BaseString(kClassName), BaseString("GET status"));
  // A refusal, such as 1 for busy, returns before the pending fields are touched, so a wait
  // already running goes on.
  if (device->SendHttpRequest(unitId_, request->text, request->code, request->extra) != 0) {
    PutText(values, "/command", "ERROR." + command);
    return kMessageReply;
  }
  if (command == "GET" && request->answerNow) {
    // The device's answer follows as a message of its own.
    PutText(values, "/command", "OK.GET");
    return kMessageReply;
  }
  if (request->pending) {
    // There is room for one wait: a newly accepted request replaces the name and restarts the
    // count.
    pendingCommand_ = command;
    pendingName_ = name;
    ticks_ = 0;
    timing_ = true;
    timer_.Start(0, true, request->slowTicks ? kSlowTickMs : kTickMs, -1);
  }
  return kMessageNoReply;
}

int32_t ComBrevServiceObjectHttpCtrl::Message(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) {
    LockFailed("Message");
    return 0;
  }
  if (message.GetType() != kDeliveryType) return 1;
  const std::string name = ReadText(message.GetValues(), "/param/name").value_or("");
  // An answer named "log" also ends the wait for a name that merely contains "log", such as
  // "syslog". Other deliveries leave the wait running but are still fanned out below.
  if (!pendingName_.empty() &&
      (name == pendingName_ || (name == "log" && pendingName_.find("log") != std::string::npos))) {
    timer_.Suspend();
    ticks_ = 0;
    timing_ = false;
    pendingCommand_.clear();
    pendingName_.clear();
  }
  FanOut(message);
  return 1;
}

bool ComBrevServiceObjectHttpCtrl::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  // A tick can be waiting for the lock while Message ends the wait; timing_ is then false and the
  // tick is dropped.
  if (!lock.Lock(kTagThread) || !timing_) return false;
  ++ticks_;
  // Equality keeps waiting, so a limit of exactly n ticks runs out on tick n + 1. The product is
  // 64 bits wide so that it can't wrap.
  if (static_cast<uint64_t>(timeoutMs_) >= static_cast<uint64_t>(ticks_) * kTickMs) return true;
  timer_.Suspend();
  ticks_ = 0;
  timing_ = false;
  // With a time-out of 0 the first tick ends the wait here, with no report and no clearing request
  // to the device.
  if (timeoutMs_ == 0) return true;
  TuvoMessage report = NewDeliveryMessage();
  UtilValues values = report.GetValues();
  PutText(values, "/interface", kInterface);
  PutText(values, "/command", "ERROR." + pendingCommand_);
  PutText(values, "/param/name", pendingName_);
  FanOut(report);
  if (const auto device = ControlObjectEnvironment::Device()) device->SendHttpRequest(unitId_, "", 0, "");
  return true;
}

std::string ComBrevServiceObjectHttpCtrl::GetPendingName() {
  BaseMutexLock lock(lock_);
  return lock.Lock(0) ? pendingName_ : std::string();
}
// A failed lock also gives 0, which can't be told from a time-out that is configured as 0.
uint32_t ComBrevServiceObjectHttpCtrl::GetTimeoutMs() {
  BaseMutexLock lock(lock_);
  return lock.Lock(0) ? timeoutMs_ : 0;
}
int32_t ComBrevServiceObjectHttpCtrl::GetUnitId() {
  BaseMutexLock lock(lock_);
  return lock.Lock(0) ? unitId_ : -1;
}

}  // namespace tuvo
