/*
 * Connects a client to a service object that pushes stream data, and paces the pictures on their
 * way out. Recv takes the client's commands, attaches the session to an object on START and hands
 * most requests on to it; the object's pushes come back through Send, which drops or sends them by
 * the pacing state. KEEP restarts a stream that was stopped, for instance by a timeout. The lock
 * guards the shared state and is released before the object or the socket is called, as the object
 * may push into Send meanwhile.
 */
#include "framework/service/sessions/tuvo_server_session_stream.h"

#include "platform/clock/clock.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/reply_values.h"
#include "framework/session/server/request_values.h"

namespace tuvo {
namespace {

constexpr ServerSessionTags kStreamTags{9, 11, 13};
constexpr int32_t kStreamMessageTag = 10;
constexpr int32_t kStreamRecvTag = 12;
constexpr int32_t kStreamTimeoutTag = 14;

}  // namespace

TuvoServerSessionStream::TuvoServerSessionStream(int32_t argument)
    : TuvoServerSessionBase("TuvoServerSessionStream", kStreamTags) {
  init(argument);
}

TuvoServerSessionStream::~TuvoServerSessionStream() {
  end();
  Leave(object_);
}

// Registers this pointer with the system information, which the rate requests in ApplyRate and
// STOP refer to; end() must take it out again before the session is gone.
bool TuvoServerSessionStream::init(int32_t argument) {
  TraceScope trace(log_, "TuvoServerSessionStream::init(%d)", argument);
  UtilSystemInfo(0).AddServer(this);
  return true;
}

bool TuvoServerSessionStream::end() {
  TraceScope trace(log_, "TuvoServerSessionStream::end()");
  UtilSystemInfo(0).DeleteServer(this);
  return true;
}

// The handle is emptied in any case, so a second call on it does nothing. Callers pass a handle
// without holding the lock, because the object may be pushing to this session.
void TuvoServerSessionStream::Leave(TuvoServiceObject& object) {
  if (object.HasImplementation()) object.DeleteSession(GetSessionNumber());
  object.Reset();
}

// Kind 0 stops the stream as timed out, kind 1 only reports whether it runs. A lock that cannot be
// had reads as not running.
bool TuvoServerSessionStream::ThreadCall(int32_t kind) {
  if (kind == 0) return timeout();
  if (kind == 1) {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, 15)) return false;
    return started_;
  }
  return false;
}

bool TuvoServerSessionStream::timeout() {
  TraceScope trace(log_, "TuvoServerSessionStream::timeout()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kStreamTimeoutTag)) return false;
  // Only the sending stops: the object stays attached and the socket stays, so a later KEEP can
  // start the stream again.
  started_ = false;
  lock.Unlock();
  sendStopToService();
  return true;
}

bool TuvoServerSessionStream::Exit() {
  TraceScope trace(log_, "TuvoServerSessionStream::Exit()");
  TuvoServiceObject attached;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kStreamTags.exit)) return false;
    started_ = false;
    // The handle is moved out under the lock and left after it is released. With started_ already
    // false, a push arriving in between is taken and not sent.
    attached.Share(object_);
    object_.Reset();
  }
  Leave(attached);
  ReleaseSocket();
  return true;
}

int32_t TuvoServerSessionStream::Message(TuvoMessage& /*message*/) {
  TraceScope trace(log_, "TuvoServerSessionStream::Message()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kStreamMessageTag)) return kMessageReplyError;
  return kMessageNoReply;
}

// Builds a command of the session's own for the object. Handle and rate are copied under the lock,
// and the object is called without it. Returns -1 when the lock fails, otherwise the object's
// result.
int32_t TuvoServerSessionStream::TellService(const char* command) {
  TuvoServiceObject object;
  int32_t rate = StreamRateControl::kNoRateControl;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kStreamRecvTag)) return -1;
    object.Share(object_);
    rate = pacing_.GetRate();
  }
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue(PathText("/header/session"), UtilTypedValue(GetSessionNumber(), 0, kMakeOwning));
  values.PutValue(PathText("/command"), UtilTypedValue(command, 0, kMakeOwning));
  if (std::string(command) == "START") values.PutValue(PathText("/param/rate"), UtilTypedValue(rate, 0, kMakeOwning));
  return object.Message(message, 0);
}

int32_t TuvoServerSessionStream::sendStartToService() {
  TraceScope trace(log_, "TuvoServerSessionStream::sendStartToService()");
  return TellService("START");
}

int32_t TuvoServerSessionStream::sendStopToService() {
  TraceScope trace(log_, "TuvoServerSessionStream::sendStopToService()");
  return TellService("STOP");
}

// Call with the lock held. If the client asks for 30 and 15 comes out, 15 is written into the
// request, so the object sees the same rate the pacing uses. An unchanged rate is not written.
void TuvoServerSessionStream::ApplyRate(UtilValues& values, const char* record) {
  const int32_t asked = StreamRateControl::ClampRate(LongValue(values, "/param/rate").value_or(-1));
  const int32_t granted = UtilSystemInfo(0).SetRateAndGetRatioServer(this, asked, !realTime_);
  const int32_t rate = StreamRateControl::ClampRate(granted);
  if (rate != LongValue(values, "/param/rate").value_or(rate)) {
    values.PutValue(PathText("/param/rate"), UtilTypedValue(rate, 0, kMakeOwning));
  }
  pacing_.SetRate(rate);
  log_.Debug(0, BaseString(record), BaseString(""), pacing_.GetPeriod());
}

int32_t TuvoServerSessionStream::Recv(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoServerSessionStream::Recv()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kStreamRecvTag)) return kMessageReplyError;
  if (message.GetType() == kMessageConnection) {
    if (message.GetStatus() == kConnectionClosed) {
      started_ = false;
      lock.Unlock();
      sendStopToService();
      ReleaseSocket();
    }
    return kMessageNoReply;
  }
  UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  const std::string interfaceName = TextValue(values, "/interface").value_or("");
  if (command == "START") return Start(message, values, lock);
  if (command == "KEEP") {
    // On a running stream KEEP is just swallowed. On a stopped one it sends the object a START of
    // the session's own, with the current pacing rate.
    if (!started_) {
      started_ = true;
      lock.Unlock();
      sendStartToService();
    }
    return kMessageNoReply;
  }
  if (command == "STOP") {
    started_ = false;
    // Reports a rate of 0 for this session, since it sends no more pictures. The object stays
    // attached, and the message type is changed below before the object receives the STOP.
    UtilSystemInfo(0).SetRateAndGetRatioServer(this, 0, !realTime_);
    TuvoServiceObject object(object_, kCopyShare);
    lock.Unlock();
    message.SetType(kMessageStreamStopped);
    return object.Recv(message, 0);
  }
  if (command == "SET" && StartsWith(interfaceName, "stream.video")) {
    if (HasValue(values, "/param/rate")) ApplyRate(values, "set rate Period=");
    // A ratio concerns only the pacing here, so the request ends without going to the object. A
    // SET with a rate alone goes on to the object with the rate ApplyRate settled.
    if (const std::optional<int32_t> ratio = LongValue(values, "/param/ratio")) {
      if (StreamRateControl::ClampRatio(*ratio) != pacing_.GetRatio()) pacing_.SetRatio(*ratio);
      log_.Debug(0, BaseString("set ratio ="), BaseString(""), pacing_.GetRatio());
      return kMessageNoReply;
    }
  }
  // Other commands, SET on other streams and the client's own DATA go to
  // the object; before a START there is none and nothing is answered.
  TuvoServiceObject object(object_, kCopyShare);
  lock.Unlock();
  return object.Recv(message, 0);
}

// Enters with the lock held, gives it up while the two objects are called, and takes it again
// before returning. The old object is left first; the new one is then asked with the interface
// name and, if it refuses, with the general stream kind.
bool TuvoServerSessionStream::Attach(TuvoServiceObject& found, const std::string& interfaceName,
                                     BaseMutexLock& lock) {
  TuvoServiceObject previous(object_, kCopyShare);
  object_.Share(found);
  const int32_t number = GetSessionNumber();
  lock.Unlock();
  Leave(previous);
  const bool added =
      found.AddSession(number, *this, BaseString(interfaceName)) || found.AddSession(number, *this, kSessionKindStream);
  return LockOrReport(lock, lock_, log_, kStreamRecvTag) && added;
}

int32_t TuvoServerSessionStream::Start(TuvoMessage& message, UtilValues& values, BaseMutexLock& lock) {
  const std::string interfaceName = TextValue(values, "/interface").value_or("");
  if (const std::optional<int32_t> id = LongValue(values, "/param/id")) {
    // A repeated START for the same id or node keeps the attachment. Each branch clears the
    // other's key: after id 3 and then node "cam", currentId_ is -1, so id 3 attaches anew.
    if (*id != currentId_) {
      TuvoServiceObject found = TuvoServiceObjectManager(0).GetServiceObject(*id);
      if (!found.HasImplementation() || !Attach(found, interfaceName, lock)) return StartError(values);
      currentId_ = *id;
      currentNode_.clear();
    }
  } else if (const std::optional<std::string> node = TextValue(values, "/param/node")) {
    if (*node != currentNode_) {
      int32_t index = -1;
      TuvoServiceObject found =
          TuvoServiceObjectManager(0).GetServiceObject(BaseString(*node), BaseString(interfaceName), &index);
      if (!found.HasImplementation() || !Attach(found, interfaceName, lock)) return StartError(values);
      currentNode_ = *node;
      currentId_ = -1;
    }
  } else {
    return StartError(values);
  }
  // Set before the object receives the START, because Send discards pushes while this is false and
  // the first pictures may come at once.
  started_ = true;
  // Read before ApplyRate, which passes the flag on with its rate request. A START without it
  // counts as real time.
  realTime_ = BoolValue(values, "/param/realTime").value_or(true);
  pacing_.SetRealTime(realTime_);
  if (StartsWith(interfaceName, "stream.video")) {
    log_.Debug(0, BaseString("start command"), BaseString(""));
    if (HasValue(values, "/param/rate")) {
      ApplyRate(values, "start Period=");
    } else {
      // A START without a rate lifts the limit of an earlier one.
      pacing_.SetRate(StreamRateControl::kNoRateControl);
    }
  }
  TuvoServiceObject object(object_, kCopyShare);
  lock.Unlock();
  return object.Recv(message, 0);
}

bool TuvoServerSessionStream::Send(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoServerSessionStream::Send()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kStreamTags.send)) return false;
  // A stopped stream takes pushes and sends nothing.
  lastPictureLeftOut_ = !started_;
  if (!started_) return true;
  TuvoTransportSocket socket = GetSocket();
  // Anything but a JPEG is sent without asking the pacing, though its result is still reported
  // there.
  if (message.GetType() != kMessageJpeg) {
    lock.Unlock();
    const bool sent = socket.HasImplementation() && socket.Send(message);
    if (lock.Lock(kStreamTags.send)) pacing_.SendResult(sent);
    return sent;
  }
  const StreamRateControl::Decision decision = pacing_.Offer(Clock::TickMs());
  lastPictureLeftOut_ = decision == StreamRateControl::Decision::kDropEarly ||
                        decision == StreamRateControl::Decision::kDropBufferFull;
  // A picture dropped as too early returns true like a sent one, while a full buffer returns
  // false. LastPictureLeftOut tells the pusher that either was left out.
  switch (decision) {
    case StreamRateControl::Decision::kSendUnpaced:
      lock.Unlock();
      return socket.HasImplementation() && socket.Send(message);
    case StreamRateControl::Decision::kDropEarly:
      log_.Debug(0, BaseString("don't send"), BaseString(""), static_cast<int32_t>(pacing_.GetDifIntegral()));
      return true;
    case StreamRateControl::Decision::kDropBufferFull:
      log_.Debug(0, BaseString("don't send for buffer full"), BaseString(""));
      return false;
    case StreamRateControl::Decision::kSend:
      break;
  }
  // Asked once per session, at the first paced picture that is to be sent.
  if (!loadControlAsked_) {
    UtilSystemInfo(0).GetWorkRatio(true);  // sets the load control sampling
    loadControlAsked_ = true;
  }
  lock.Unlock();
  // The socket may block, so it is used without the lock and Recv stays able to run. If the lock
  // cannot be retaken, the pacing misses this result, but the caller still gets it.
  const bool sent = socket.HasImplementation() && socket.Send(message);
  if (lock.Lock(kStreamTags.send)) pacing_.SendResult(sent);
  return sent;
}

// Tells only about the latest push; false also when the lock fails.
bool TuvoServerSessionStream::LastPictureLeftOut() {
  BaseMutexLock lock(lock_);
  return LockOrReport(lock, lock_, log_, kStreamTags.send) && lastPictureLeftOut_;
}

}  // namespace tuvo
