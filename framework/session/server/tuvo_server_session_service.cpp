/*
 * Answers the requests a connection addresses to its service session. Recv holds the session lock
 * throughout and sorts a message by type first, then by command; its return value says whether a
 * reply goes out, and the reply is written into the message that came in.
 */
#include "framework/session/server/tuvo_server_session_service.h"

#include <string>

#include "platform/clock/clock.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"

namespace tuvo {
namespace {

constexpr ServerSessionTags kServiceTags{5, 7, 9};
constexpr int32_t kServiceMessageTag = 6;
constexpr int32_t kServiceRecvTag = 8;

// A new set of values holding exactly the command and the interface.
UtilValues Answer(const std::string& command) {
  UtilValues values(0, kValuesFlat, kMakeShared);
  values.PutValue("/command", UtilTypedValue(command.c_str(), 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue("service", 0, kMakeOwning));
  return values;
}

}  // namespace

TuvoServerSessionService::TuvoServerSessionService(int32_t argument)
    : TuvoServerSessionBase("TuvoServerSessionService", kServiceTags) {
  init(argument);
}

TuvoServerSessionService::~TuvoServerSessionService() { end(); }

bool TuvoServerSessionService::init(int32_t argument) {
  TraceScope trace(log_, "TuvoServerSessionService::init(%d)", argument);
  // Read once per init: a changed setting reaches new or reinitialised sessions, not one already
  // running.
  logoutWaitMs_ = UtilSystemInfo(0).GetRegValue("TuvoServerSessionService.logoutWaitTime", 0, 0, kMaxLogoutWaitMs);
  return true;
}

bool TuvoServerSessionService::end() {
  TraceScope trace(log_, "TuvoServerSessionService::end()");
  return true;
}

int32_t TuvoServerSessionService::Message(TuvoMessage& /*message*/) {
  TraceScope trace(log_, "TuvoServerSessionService::Message()");
  BaseMutexLock lock(lock_);
  // The result can go unchecked because the answer is the same with or without the lock.
  LockOrReport(lock, lock_, log_, kServiceMessageTag);
  return kMessageReplyError;
}

int32_t TuvoServerSessionService::Recv(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoServerSessionService::Recv()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kServiceRecvTag)) return kMessageReplyError;
  if (message.GetType() == kMessageConnection) {
    // Connection messages end here whatever their status, so they are never taken for a command;
    // only a close gives up the socket.
    if (message.GetStatus() == kConnectionClosed) ReleaseSocket();
    return kMessageNoReply;
  }
  UtilValues values = message.GetValues();
  bool ok = true;
  const char* text = values.GetStringPtr("/command", ok);
  // A missing command becomes an empty one and falls through to the error answer; a string must
  // not be built from a null pointer.
  const std::string command = ok && text != nullptr ? text : "";
  if (command == "LOGOUT") {
    // The configured pause before the answer ("logoutWaitTime", 0 by
    // default) is a plain sleep: it is a delay the operator asked for, not
    // a wait for an event.
    if (logoutWaitMs_ > 0) Clock::SleepMs(logoutWaitMs_);
    message.SetValues(Answer("OK.LOGOUT"));
    message.SetType(kMessageCloseAfterSend);
    return kMessageReply;
  }
  if (command == "KEEP") return kMessageNoReply;
  // A command START, for example, is answered with ERROR.START.
  message.SetValues(Answer("ERROR." + command));
  return kMessageReplyError;
}

}  // namespace tuvo
