/*
 * Routes each request of one connection to one of four inner sessions and returns that session's
 * result. NewInstance and Clone make the inner sessions before init, and SetSocket then gives the
 * connection to this session and to them. Recv holds the object lock through the inner call, so
 * requests are served one at a time, whereas Send and the idle check do without that lock. A
 * closed connection or Exit makes this session drop its transport and is passed on to the inner
 * ones.
 */
#include "framework/session/server/tuvo_server_session_common.h"

#include <string>

#include "framework/base/log/failure_bursts.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"
#include "framework/session/server/installation_peer.h"
#include "framework/session/server/reply_values.h"

namespace tuvo {
namespace {

// Send has no tag because it takes no object lock here: a message can go out while Recv is still
// busy with a request.
constexpr ServerSessionTags kTags{9, 11, -1};
constexpr int32_t kRecvTag = 12;

int32_t Now() { return UtilSystemInfo(0).GetTickTime(); }

// rfind from position 0 can match only at the start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TuvoServerSessionCommon::TuvoServerSessionCommon(int32_t argument)
    : TuvoServerSessionBase("TuvoServerSessionCommon", kTags), argument_(argument) {}

TuvoServerSessionCommon::~TuvoServerSessionCommon() { end(); }

TuvoServerSession* TuvoServerSessionCommon::NewInstance(int32_t /*argument*/) {
  // Every session takes the prototype's creation argument.
  auto* session = new TuvoServerSessionCommon(argument_);
  // Done here and not in the constructor, because the prototype is built by the same constructor
  // and must not make inner sessions.
  session->MakeInnerSessions();
  session->init(argument_);
  return session;
}

// Takes nothing over from this session: the argument is 0, which turns node normalisation on, and
// number and transport stay unset until SetSocket.
TuvoServerSession* TuvoServerSessionCommon::Clone() {
  auto* session = new TuvoServerSessionCommon(0);
  session->MakeInnerSessions();
  session->init(0);
  return session;
}

void TuvoServerSessionCommon::MakeInnerSessions() {
  service_.Share(TuvoServerSession(0, kServerSessionService, kMakeShared));
  property_.Share(TuvoServerSession(0, kServerSessionProperty, kMakeShared));
  stream_.Share(TuvoServerSession(0, kServerSessionStream, kMakeShared));
  control_.Share(TuvoServerSession(0, kServerSessionControl, kMakeShared));
}

// The loops pass 0 to 3; 3 reaches control through the default, so a fifth session would need its
// own case and new loop bounds.
TuvoServerSession* TuvoServerSessionCommon::Inner(int32_t index) {
  switch (index) {
    case 0: return &service_;
    case 1: return &property_;
    case 2: return &stream_;
    default: return &control_;
  }
}

bool TuvoServerSessionCommon::init(int32_t argument) {
  TraceScope trace(log_, "TuvoServerSessionCommon::init(%d)", argument);
  argument_ = argument;
  idleTimeoutMs_ = UtilSystemInfo(0).GetRegValue("TuvoServerSessionCommon.idleTimeout", kIdleTimeoutMs, 100,
                                                 kIdleTimeoutMs * 10);
  // Idle time counts from here; left at 0, a session without a request yet would seem idle for the
  // whole tick time.
  lastActivity_.store(Now());
  return true;
}

bool TuvoServerSessionCommon::end() {
  TraceScope trace(log_, "TuvoServerSessionCommon::end()");
  return true;
}

bool TuvoServerSessionCommon::Exit() {
  TraceScope trace(log_, "TuvoServerSessionCommon::Exit()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTags.exit)) return false;
  // SetSocket gave the inner sessions the transport too, so dropping only this session's handle
  // would not release it.
  for (int32_t i = 0; i < 4; ++i) Inner(i)->Exit();
  ReleaseSocket();
  return true;
}

bool TuvoServerSessionCommon::SetSocket(int32_t number, TuvoTransportSocket& socket) {
  if (!TuvoServerSessionBase::SetSocket(number, socket)) return false;
  // The base call has already released the object lock, so it is taken again for the inner
  // sessions.
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTags.setSocket)) return false;
  for (int32_t i = 0; i < 4; ++i) Inner(i)->SetSocket(number, socket);
  return true;
}

bool TuvoServerSessionCommon::Send(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoServerSessionCommon::Send()");
  TuvoTransportSocket socket = GetSocket();
  return socket.HasImplementation() && socket.Send(message);
}

int32_t TuvoServerSessionCommon::Recv(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoServerSessionCommon::Recv()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kRecvTag)) return kMessageReplyError;
  // Set before the message is examined, so connection events and refused requests count as
  // activity too.
  lastActivity_.store(Now());

  if (message.GetType() == kMessageConnection) {
    if (message.GetStatus() == kConnectionClosed) {
      ReleaseSocket();
      // The inner sessions get the event itself, since each has its own handle on the transport;
      // other connection statuses are not passed on.
      for (int32_t i = 0; i < 4; ++i) Inner(i)->Recv(message);
    }
    return kMessageNoReply;
  }

  UtilValues values = message.GetValues();
  if (!values.HasImplementation()) return kMessageReplyError;
  // Done before routing, so the inner sessions see the normalised node; values are written only
  // when the text changed.
  if (argument_ == 0) {
    bool ok = true;
    const char* node = values.GetStringPtr("/param/node", ok);
    if (ok && node != nullptr) {
      const std::string normalised = NormaliseNode(node);
      if (normalised != node) values.PutValue("/param/node", UtilTypedValue(normalised.c_str(), 0, kMakeOwning));
    }
  }

  bool ok = true;
  const char* text = values.GetStringPtr("/interface", ok);
  // A missing interface becomes empty text, matches none of the branches below and ends as
  // "unknown interface".
  const std::string interface = ok && text != nullptr ? text : "";
  // Only "property" must match exactly; the others match by prefix, so "service.x" reaches the
  // service session while "property.x" is unknown.
  if (interface == "property") return property_.Recv(message);
  if (StartsWith(interface, "service")) return service_.Recv(message);
  const bool stream = StartsWith(interface, "stream");
  if (stream || StartsWith(interface, "control")) {
    // Asked before the inner session sees the request, so a refused START changes nothing there.
    if (!MayStart(values)) return StartError(values);
    return stream ? stream_.Recv(message) : control_.Recv(message);
  }

  FailureBursts::OfProcess().Failed(log_, kLogError, 0, Peer(), "TuvoServerSessionCommon", "Recv");
  values.PutValue("/command", UtilTypedValue("ERROR", 0, kMakeOwning));
  values.PutValue("/param/error", UtilTypedValue("unknown interface", 0, kMakeOwning));
  return kMessageReplyError;
}

std::string TuvoServerSessionCommon::Peer() {
  TuvoTransportSocket socket = GetSocket();
  return socket.HasImplementation() ? socket.GetPeerAddress() : std::string();
}

bool TuvoServerSessionCommon::MayStart(UtilValues& values) {
  bool ok = true;
  const char* command = values.GetStringPtr("/command", ok);
  // Only START binds a connection to a service object; nothing else of
  // these interfaces reaches one before it.
  if (!ok || command == nullptr || std::string_view(command) != "START") return true;
  // The address comes from the transport, not from anything the request says about its sender.
  const std::string peer = Peer();
  if (IsInstallationPeer(peer)) return true;
  FailureBursts::OfProcess().Failed(log_, kLogWarn, 0, peer, peer, "START from outside the installation refused");
  // Put into the request's own values, which Recv passes on to StartError when this returns false.
  values.PutValue("/param/cause", UtilTypedValue("peer outside the installation", 0, kMakeOwning));
  return false;
}

int32_t TuvoServerSessionCommon::Message(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoServerSessionCommon::Message()");
  // Neither this call nor its results send anything to the client: kMessageReply here only means
  // that the session stays.
  if (message.GetType() != kMessageSessionCheck) return kMessageReply;
  const auto idle = static_cast<uint32_t>(Now() - lastActivity_.load());
  // Idle time equal to the limit still passes: with 60000 ms the connection is closed from 60001
  // on.
  if (idle <= static_cast<uint32_t>(idleTimeoutMs_)) return kMessageReply;
  TuvoMessage close(0, 0, kMakeShared);
  close.SetType(kMessageConnection);
  close.SetStatus(kConnectionClosed);
  TuvoTransportSocket socket = GetSocket();
  socket.Message(close, 0);
  return kMessageReplyError;
}

// Example: "tuvo.rec[2]/tuvo.cam[3]/x" splits into head "tuvo.rec" and rest "/tuvo.cam[3]/x"; the
// rest starts with "/tuvo.", so its index is replaced as well and the result is
// "tuvo.rec[0]/tuvo.cam[0]/x". A plain "tuvo.rec" has no bracket, so all of it is head and it
// becomes "tuvo.rec[0]".
std::string TuvoServerSessionCommon::NormaliseNode(const std::string& node) {
  const size_t open = node.find('[');
  const std::string head = node.substr(0, open);
  // Also catches an empty node, which would otherwise turn into "[0]".
  if (head.empty()) return node;
  const size_t close = node.find(']');
  const std::string rest = close == std::string::npos ? "" : node.substr(close + 1);
  std::string result = head + "[0]";
  if (StartsWith(rest, "/tuvo.")) {
    const size_t restOpen = rest.find('[');
    const size_t restClose = rest.find(']');
    result += rest.substr(0, restOpen) + "[0]";
    if (restClose != std::string::npos) result += rest.substr(restClose + 1);
  } else {
    result += rest;
  }
  return result;
}

}  // namespace tuvo
