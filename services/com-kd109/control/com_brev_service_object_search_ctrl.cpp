/*
 * Probes a device at an address the client names and reports whether it answered in time. A SET of
 * "status" makes Recv post the probe with the client's address, login and port, then start the
 * thread that times it. The probe ends in Message, which fans the answer out to the sessions, or
 * in ThreadCall, which fans out an error and clears the request at the device. Both set probing_
 * to false under lock_, so whichever comes first settles the outcome.
 */
#include "services/com-kd109/control/com_brev_service_object_search_ctrl.h"

#include <cctype>

#include "services/com-kd109/control/control_environment.h"

namespace tuvo {
namespace {
enum Tag : int32_t { kTagThread = 3, kTagMessage = 5, kTagRecv = 6, kTagSetValue = 30 };
constexpr const char* kProbePath = "param?system.model";
constexpr int32_t kProbeCode = 3;
}  // namespace

ComBrevServiceObjectSearchCtrl::ComBrevServiceObjectSearchCtrl(int32_t argument)
    : ComBrevControlObject(kClassName, kInterface, false), argument_(argument) {
  // Recv only starts the thread, so its target and priority have to be in place from construction.
  thread_.SetTarget(this, kClassName);
  thread_.SetPriority(-1);
}

ComBrevServiceObjectSearchCtrl::~ComBrevServiceObjectSearchCtrl() { thread_.Exit(); }

// Replaces the base class's version: name and value are ignored, so "serviceName" is not stored
// here. The result tells only whether the lock could be had.
bool ComBrevServiceObjectSearchCtrl::SetValue(const BaseString& /*name*/, const UtilTypedValue& /*value*/) {
  BaseMutexLock lock(lock_);
  return lock.Lock(kTagSetValue);
}

// The text is in seconds and the result in milliseconds: "12" gives 12000, and "5s" gives 5000
// because reading stops at the first non-digit. An empty text gives the default.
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
    // Digits past this bound are skipped, not added. The value can't exceed 9999999, so neither
    // this step nor the multiplication by 1000 can overflow, however long the text is.
    if (seconds < 1000000) seconds = seconds * 10 + (text[at] - '0');
    ++at;
  }
  if (!digits) return 0;
  // "-0" passes this test and gives 0; "-5" gives the longest time-out.
  if (negative && seconds != 0) return kLongestTimeoutMs;
  const int64_t ms = seconds * 1000;
  return ms > kLongestTimeoutMs ? kLongestTimeoutMs : static_cast<uint32_t>(ms);
}

int32_t ComBrevServiceObjectSearchCtrl::Recv(TuvoMessage& message, int32_t /*argument*/) {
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
  if (command == "START" || command == "STOP") {
    log_.Debug(session, BaseString(kClassName), BaseString(command));
    PutText(values, "/interface", kInterface);
    PutText(values, "/command", "OK." + command);
    return kMessageReply;
  }
  if (command != "SET") {
    PutText(values, "/interface", kInterface);
    ClearCommand(values);
    return kMessageReply;
  }
  const std::string name = ReadText(values, "/param/name").value_or("");
  PutText(values, "/interface", kInterface);
  if (name != "status") {
    PutText(values, "/command", "ERROR.SET");
    return kMessageReply;
  }
  const std::string ip = ReadText(values, "/param/ipAddress").value_or("");
  const std::string user = ReadText(values, "/param/userName").value_or("");
  const std::string password = ReadText(values, "/param/password").value_or("");
  const std::string timeout = ReadText(values, "/param/timeout").value_or("");
  int32_t port = ReadInt(values, "/param/httpPort", -1);
  // ReadInt gives 0 for a text that is not a number, so a missing port, -1 and an unreadable one
  // all reach the device as 0.
  if (port == -1) port = 0;
  if (device->SendSearchRequest(kProbePath, ip, user, password, kProbeCode, port) != 0) {
    // A probe is still running (or there is no probe session): it goes on.
    PutText(values, "/command", "ERROR.SET");
    PutText(values, "/param/name", "status");
    return kMessageReply;
  }
  // The timing fields change only once the device has accepted the probe; a refused request must
  // not restart the count or alter the limit of the probe still running.
  timeoutMs_ = TimeoutFromText(timeout);
  ticks_ = 0;
  probing_ = true;
  thread_.Start(0, true, kTickMs, -1);
  return kMessageNoReply;
}

bool ComBrevServiceObjectSearchCtrl::ThreadCall(int32_t argument) {
  if (argument != 0) return false;
  BaseMutexLock lock(lock_);
  // A tick that gets the lock after Message has ended the probe finds probing_ false and reports
  // nothing.
  if (!lock.Lock(kTagThread) || !probing_) return false;
  ++ticks_;
  // A time-out of 0 fails this test on the first tick and is reported like the others.
  if (static_cast<uint64_t>(timeoutMs_) >= static_cast<uint64_t>(ticks_) * kTickMs) return true;
  thread_.Suspend();
  ticks_ = 0;
  probing_ = false;
  TuvoMessage report = NewDeliveryMessage();
  UtilValues values = report.GetValues();
  PutText(values, "/interface", kInterface);
  PutText(values, "/command", "ERROR.SET");
  PutText(values, "/param/name", "status");
  FanOut(report);
  // The device may have gone since the probe was posted, so it is asked for again and the clearing
  // request is left out without one.
  if (const auto device = ControlObjectEnvironment::Device()) device->SendSearchRequest("", "", "", "", 0, 0);
  return true;
}

int32_t ComBrevServiceObjectSearchCtrl::Message(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) {
    LockFailed("Message");
    return 0;
  }
  // The name in the message is not compared: a message of the delivery type ends the probe
  // whatever it carries. Other types leave it running.
  if (message.GetType() == kDeliveryType) {
    thread_.Suspend();
    ticks_ = 0;
    probing_ = false;
    FanOut(message);
  }
  return 1;
}

uint32_t ComBrevServiceObjectSearchCtrl::GetTimeoutMs() {
  BaseMutexLock lock(lock_);
  return lock.Lock(0) ? timeoutMs_ : 0;
}

}  // namespace tuvo
