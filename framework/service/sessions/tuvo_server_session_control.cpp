#include "framework/service/sessions/tuvo_server_session_control.h"

#include "framework/base/log/trace_scope.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/reply_values.h"
#include "framework/session/server/request_values.h"

namespace tuvo {
namespace {

constexpr ServerSessionTags kControlTags{9, 11, -1};
constexpr int32_t kControlMessageTag = 10;
constexpr int32_t kControlRecvTag = 12;

}  // namespace

TuvoServerSessionControl::TuvoServerSessionControl(int32_t argument)
    : TuvoServerSessionBase("TuvoServerSessionControl", kControlTags) {
  init(argument);
}

TuvoServerSessionControl::~TuvoServerSessionControl() {
  end();
  // A session dropped without Exit must not stay behind in its object.
  Leave(object_);
}

bool TuvoServerSessionControl::init(int32_t argument) {
  TraceScope trace(log_, "TuvoServerSessionControl::init(%d)", argument);
  return true;
}

bool TuvoServerSessionControl::end() {
  TraceScope trace(log_, "TuvoServerSessionControl::end()");
  return true;
}

void TuvoServerSessionControl::Leave(TuvoServiceObject& object) {
  if (object.HasImplementation()) object.DeleteSession(GetSessionNumber());
  object.Reset();
}

bool TuvoServerSessionControl::Exit() {
  TraceScope trace(log_, "TuvoServerSessionControl::Exit()");
  TuvoServiceObject attached;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kControlTags.exit)) return false;
    ReleaseSocket();
    attached.Share(object_);
    object_.Reset();
    currentNode_.clear();
    index_ = -1;
  }
  Leave(attached);
  return true;
}

int32_t TuvoServerSessionControl::Message(TuvoMessage& /*message*/) {
  TraceScope trace(log_, "TuvoServerSessionControl::Message()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kControlMessageTag)) return kMessageReplyError;
  return kMessageNoReply;
}

int32_t TuvoServerSessionControl::Recv(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoServerSessionControl::Recv()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kControlRecvTag)) return kMessageReplyError;
  if (message.GetType() == kMessageConnection) {
    // The object stays attached until Exit.
    if (message.GetStatus() == kConnectionClosed) ReleaseSocket();
    return kMessageNoReply;
  }
  UtilValues values = message.GetValues();
  // Objects tell their clients apart by the session number: the one of this
  // connection, never one a client wrote into its header (it could name
  // another client's session).
  values.PutValue(PathText("/header/session"), UtilTypedValue(GetSessionNumber(), 0, kMakeOwning));
  const std::string command = CommandOf(values);
  if (command == "START") return Start(message, values, lock);
  if (command == "KEEP") return kMessageNoReply;
  if (command == "STOP") {
    const int32_t result = object_.Recv(message, 0);
    if (index_ > 0) {
      TuvoServiceObjectManager(0).ReleaseServiceObject(index_);
      currentNode_.clear();
      index_ = -1;
    }
    return result;
  }
  // Before a successful START there is no object: no answer (0).
  TuvoServiceObject object(object_, kCopyShare);
  lock.Unlock();
  return object.Recv(message, 0);
}

int32_t TuvoServerSessionControl::Start(TuvoMessage& message, UtilValues& values, BaseMutexLock& lock) {
  const std::optional<std::string> node = TextValue(values, "/param/node");
  if (!node) return StartError(values);
  if (*node != currentNode_) {
    const std::string interfaceName = TextValue(values, "/interface").value_or("");
    int32_t index = -1;
    std::string refusal;
    TuvoTransportSocket socket = GetSocket();
    const std::string peer = socket.HasImplementation() ? socket.GetPeerAddress() : std::string();
    TuvoServiceObject found = TuvoServiceObjectManager(0).GetServiceObjectFor(BaseString(*node), BaseString(interfaceName),
                                                                              peer, &index, refusal);
    if (!found.HasImplementation()) {
      if (!refusal.empty()) values.PutValue(PathText("/param/cause"), UtilTypedValue(refusal.c_str(), 0, kMakeOwning));
      return StartError(values);
    }
    // The registration moves: the old object first lets the session go.
    TuvoServiceObject previous(object_, kCopyShare);
    object_.Share(found);
    index_ = index;
    const int32_t number = GetSessionNumber();
    lock.Unlock();
    Leave(previous);
    const bool added =
        found.AddSession(number, *this, BaseString(interfaceName)) || found.AddSession(number, *this, kSessionKindControl);
    if (!LockOrReport(lock, lock_, log_, kControlRecvTag)) return kMessageReplyError;
    // Refused both ways: the object stays attached and the node unchanged,
    // so a repeated START tries again.
    if (!added) return StartError(values);
    currentNode_ = *node;
  }
  TuvoServiceObject object(object_, kCopyShare);
  lock.Unlock();
  return object.Recv(message, 0);
}

}  // namespace tuvo
