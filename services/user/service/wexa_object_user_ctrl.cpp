#include "services/user/service/wexa_object_user_ctrl.h"

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/system/util_system_info.h"
#include "framework/base/log/failure_bursts.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/tuvo_server_session_base.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/values_limits.h"
#include "services/user/check/user_list.h"

namespace tuvo::user {
namespace {

enum Tag : int32_t { kTagRecv = 0, kTagMessage = 1, kTagAdd = 2, kTagDelete = 3 };

// The type of the messages the service object passes on to its sessions.
constexpr int32_t kForwardType = 2;

std::string Text(const UtilValues& values, const char* path) {
  bool ok = true;
  const char* text = values.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? text : "";
}

UtilTypedValue TextValue(const std::string& text) { return UtilTypedValue(text.c_str(), 0, kMakeOwning); }

}  // namespace

WexaObjectUserCtrl::WexaObjectUserCtrl(int32_t id)
    : TuvoServiceObject(ImplementationRole{}),
      // The factory's prototype (id 0) is made before the framework starts and checks nothing.
      limiter_(FailureLimiter::Policy{
          kHoldBack.freeFailures,
          id == 0 ? kHoldBack.firstPauseMs
                  : UtilSystemInfo(0).GetRegValue(kFirstPauseSetting, kHoldBack.firstPauseMs, kHoldBack.firstPauseMs,
                                                  kHoldBack.longestPauseMs),
          kHoldBack.longestPauseMs}) {
  log_.SetName(BaseString("WexaObjectUserCtrl"));
}

int32_t WexaObjectUserCtrl::Recv(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagRecv)) {
    WriteMutexTimeout(log_, kLogDebug, kTagRecv, BaseString("WexaObjectUserCtrl.Recv"), lock_.GetLockTag());
    return 0;
  }
  UtilValues request = message.GetValues();
  const std::string command = Text(request, "/command");
  // The session number travels as text in the header.
  const std::string session = Text(request, "/header/session");
  UtilValues reply(0, 0, kMakeShared);
  if (command == "START" || command == "STOP") {
    log_.Debug(kTagRecv, BaseString("WexaObjectUserCtrl"), BaseString(command),
               values::ParseDecimal(session));
    reply.PutValue(PathText("/command"), TextValue("OK." + command));
  } else if (command == "EXECUTE") {
    const std::string word = Text(request, "/param/command");
    const bool ok = Authorize(word, Text(request, "/param/name"), Text(request, "/param/password"), session);
    reply.PutValue(PathText("/command"), TextValue(ok ? "OK.EXECUTE" : "ERROR.EXECUTE"));
    reply.PutValue(PathText("/param/name"), TextValue(word));
  }
  // Any other command: no answer word, only the interface; "NOP" is what a
  // writer puts where a message has no command.
  if (!reply.GetValue(PathText("/command")).IsValid()) reply.PutValue(PathText("/command"), TextValue("NOP"));
  reply.PutValue(PathText("/interface"), TextValue(kInterface));
  message.SetValues(reply);
  return kMessageReply;
}

bool WexaObjectUserCtrl::Authorize(const std::string& command, const std::string& name,
                                   const std::string& password, const std::string& session) {
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  if (!active.IsValid()) {
    log_.Fatal(kTagRecv, BaseString("WexaObjectUserCtrl"), BaseString("GetActivePropertyInstance"));
    return false;
  }
  if (command != "authorization") return false;
  const std::string shown = LogSafeName(name);
  // Guesses are slowed per connection and per peer and name: a guesser
  // elsewhere once paused the name for everyone, so that the right password
  // from another machine was refused too.
  std::string peer;
  {
    MutexLock guard(peersLock_);
    const auto found = peers_.find(static_cast<int32_t>(values::ParseDecimal(session)));
    if (found != peers_.end()) peer = found->second;
  }
  const std::string byConnection = "session:" + session;
  const std::string byName = "name:" + peer + "\t" + name;
  if (!limiter_.Allowed(byConnection) || !limiter_.Allowed(byName)) {
    // Refused unchecked: guessing gets no faster by asking faster, nor
    // does the log grow by it (once per burst of the peer).
    FailureBursts::OfProcess().Failed(log_, kLogWarn, 0, peer, "/string/service/user/authError",
                                      "AuthorizationError(" + shown + ")", 1);
    return false;
  }
  if (CheckUser(active, name, password)) {
    limiter_.Succeeded(byConnection);
    limiter_.Succeeded(byName);
    log_.Info(kTagRecv, BaseString("WexaObjectUserCtrl.Recv"), BaseString("Authorization Success(" + shown + ")"));
    return true;
  }
  limiter_.Failed(byConnection);
  limiter_.Failed(byName);
  log_.Warn(0, BaseString("/string/service/user/authError"), BaseString("AuthorizationError(" + shown + ")"), 0);
  return false;
}

int32_t WexaObjectUserCtrl::Message(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) {
    WriteMutexTimeout(log_, kLogDebug, kTagMessage, BaseString("WexaObjectUserCtrl.Message"), lock_.GetLockTag());
    return 0;
  }
  if (message.GetType() == kForwardType) {
    UtilValues values = message.GetValues();
    sessions_.Push([&values] {
      TuvoMessage copy(0, 0, kMakeShared);
      copy.SetValues(UtilValues(values, kCopyDeep));
      return copy;
    });
  }
  return 1;
}

bool WexaObjectUserCtrl::AddSession(int32_t number, UtilLockedObject& session, const BaseString& /*name*/) {
  return AddSession(number, session, kSessionKindControl);
}

bool WexaObjectUserCtrl::AddSession(int32_t number, UtilLockedObject& session, int32_t /*kind*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagAdd)) {
    WriteMutexTimeout(log_, kLogDebug, kTagAdd, BaseString("WexaObjectUserCtrl.AddSession"), lock_.GetLockTag());
    return false;
  }
  // The peer of the connection, for the hold-back of guesses.
  auto* server = dynamic_cast<TuvoServerSessionBase*>(&session);
  TuvoTransportSocket socket = server != nullptr ? server->GetSocket() : TuvoTransportSocket();
  {
    MutexLock guard(peersLock_);
    peers_[number] = socket.HasImplementation() ? socket.GetPeerAddress() : std::string();
  }
  return sessions_.Add(number, session);
}

bool WexaObjectUserCtrl::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  const auto report = [&] {
    WriteMutexTimeout(log_, kLogDebug, kTagDelete, BaseString("WexaObjectUserCtrl.DeleteSession"), lock_.GetLockTag());
  };
  if (!LockToLeave(lock, lock_, kTagDelete, report)) return false;
  {
    MutexLock guard(peersLock_);
    peers_.erase(number);
  }
  // The number may be drawn again for another client's connection, which
  // must not start held back by the guesses of this one.
  limiter_.Succeeded("session:" + std::to_string(number));
  return sessions_.Delete(number);
}

}  // namespace tuvo::user
