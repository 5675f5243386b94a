/*
 * Runs a model probe against an address the client names and tells every session how it ended. A
 * "SET" of "status" hands the probe to the device window and starts a 100 ms timer, and the
 * request itself gets no direct reply. The outcome comes either as a device message, which stops
 * the timer and is forwarded, or from the tick that finds the time-out passed, which sends
 * "ERROR.SET". Both ends reset the same tick count and probing flag under the object's lock.
 */
#include "services/device-family/control/com_brev_service_object_search_ctrl.h"

#include <cctype>

#include "services/device-family/control/control_tags.h"
#include "services/device-family/control/control_values.h"

namespace tuvo {
namespace {
constexpr const char* kProbePath = "param?system.model";
constexpr int32_t kProbeCode = 3;

const ComBrevServiceObject::Identity kSearchCtrlIdentity{ComBrevServiceObjectSearchCtrl::kClassName,
                                                         ComBrevServiceObjectSearchCtrl::kInterface, ".", false, kLogDebug};
}  // namespace

ComBrevServiceObjectSearchCtrl::ComBrevServiceObjectSearchCtrl(int32_t argument, ObjectEnv env)
    : ComBrevServiceObjectOf(kSearchCtrlIdentity, argument, std::move(env)), timer_(MakeTimer()) {}

bool ComBrevServiceObjectSearchCtrl::OnSetValue(const std::string& /*name*/, const UtilTypedValue& /*value*/) {
  return true;
}

// Reads seconds and returns milliseconds: "5" gives 5000, "45" is cut to 30000, "-5" also gives
// 30000, "abc" gives 0, and an empty text gives the default 5000.
uint32_t ComBrevServiceObjectSearchCtrl::TimeoutFromText(const std::string& text) {
  if (text.empty()) return kDefaultTimeoutMs;
  // The decimal value of the text's leading digits (with an optional sign);
  // a text without digits gives 0. Compared unsigned, a negative value is
  // above the longest time-out.
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int64_t seconds = 0;
  bool digits = false;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    digits = true;
    // Digits stop counting once the value reaches 1000000, so a very long number cannot overflow,
    // and it is far above the longest time-out anyway.
    if (seconds < 1000000) seconds = seconds * 10 + (text[at] - '0');
    ++at;
  }
  if (!digits) return 0;
  if (negative && seconds != 0) return kLongestTimeoutMs;
  const int64_t ms = seconds * 1000;
  return ms > kLongestTimeoutMs ? kLongestTimeoutMs : static_cast<uint32_t>(ms);
}

int32_t ComBrevServiceObjectSearchCtrl::Recv(TuvoMessage& message, int32_t argument) {
  if (!Device()) return 0;
  return ComBrevServiceObject::Recv(message, argument);
}

ComBrevServiceObject::Outcome ComBrevServiceObjectSearchCtrl::OnRequest(Request& request) {
  const std::string& command = request.command;
  if (command == "START" || command == "STOP") {
    log_.Debug(request.session, BaseString(kClassName), BaseString(command));
    return Outcome::kOk;
  }
  if (command != "SET") return Outcome::kUnhandled;
  const auto device = Device();
  if (!device) return Outcome::kUnhandled;
  const UtilValues& v = request.values;
  const std::string name = ReadText(v, "/param/name").value_or("");
  if (name != "status") {
    PutText(request.reply, "/param/name", name);
    return Outcome::kError;
  }
  // A missing port and an explicit -1 are both sent as 0, as is a text that is not a number.
  int32_t port = ReadInt(v, "/param/httpPort", -1);
  if (port == -1) port = 0;
  if (device->SendSearchRequest(kProbePath, ReadText(v, "/param/ipAddress").value_or(""),
                                ReadText(v, "/param/userName").value_or(""),
                                ReadText(v, "/param/password").value_or(""), kProbeCode, port) != 0) {
    // A probe is still running (or there is no probe session): it goes on.
    PutText(request.reply, "/param/name", "status");
    return Outcome::kError;
  }
  // Set only after the device took the probe: a refused request must leave the running probe's
  // time-out and tick count as they are.
  timeoutMs_ = TimeoutFromText(ReadText(v, "/param/timeout").value_or(""));
  ticks_ = 0;
  probing_ = true;
  timer_->Start(0, kTickMs, -1);
  return Outcome::kNoReply;
}

bool ComBrevServiceObjectSearchCtrl::ThreadCall(int32_t argument) {
  if (argument != 0) return false;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(control_tag::kThread) || !probing_) return false;
  ++ticks_;
  // The time-out must be exceeded, not just reached: 5000 still waits at tick 50 and ends at tick
  // 51, while 0 ends at the first tick.
  if (static_cast<uint64_t>(timeoutMs_) >= static_cast<uint64_t>(ticks_) * kTickMs) return true;
  timer_->Stop();
  ticks_ = 0;
  probing_ = false;
  // The probe is cleared before the answer: a client that probes again at
  // once must find the probe session free, not busy with this one.
  if (const auto device = Device()) device->SendSearchRequest("", "", "", "", 0, 0);
  TuvoMessage report = NewClientMessage(kInterface, "ERROR.SET", "status");
  FanOut(report);
  return true;
}

// Messages of other types leave the pending probe and its timer untouched.
void ComBrevServiceObjectSearchCtrl::OnMessage(TuvoMessage& message, int32_t /*argument*/) {
  if (message.GetType() != kMessageDevice) return;
  timer_->Stop();
  ticks_ = 0;
  probing_ = false;
  FanOut(message);
}

uint32_t ComBrevServiceObjectSearchCtrl::GetTimeoutMs() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return timeoutMs_;
}

}  // namespace tuvo
