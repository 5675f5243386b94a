/*
 * Runs the client side of one stream session as a request-and-worker machine. User calls store
 * what is wanted under lock_ and call Wake with a reason. The state overrides then turn those
 * wishes into START, SET, STOP and KEEP commands, and Receive records the answers and wakes the
 * worker again. DATA goes to the client through Deliver, and failures take the same path as DATA
 * messages made here. State shared by these paths is read and written under lock_, which is
 * released before a command is sent or a message delivered.
 */
#include "framework/session/client/tuvo_client_session_stream_imp.h"

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"

namespace tuvo {
namespace {

// These numbers mark log entries and lock attempts. Receiving and the ratio share 12, so that
// number alone does not tell the two apart.
constexpr int32_t kStreamTagRecv = 12;
constexpr int32_t kStreamTagRatio = 12;
constexpr int32_t kStreamTagStartVideo = 21;
constexpr int32_t kStreamTagStartAudio = 22;
constexpr int32_t kStreamTagStopStream = 23;
constexpr int32_t kStreamTagSetParameters = 24;
constexpr int32_t kStreamTagSetSend = 39;
constexpr int32_t kStreamTagLoadControl = 41;

// Reasons passed to Wake. Together with reasonTarget 1, reasonExit 4, reasonConnected 6 and
// reasonClosed 7 in Profile they fill 1 to 9 without overlap, so a new reason must avoid both
// sets.
constexpr int32_t kStreamReasonStart = 2;
constexpr int32_t kStreamReasonStop = 3;
constexpr int32_t kStreamReasonParameters = 5;
constexpr int32_t kStreamReasonStarted = 8;
constexpr int32_t kStreamReasonStopped = 9;

// SetParameters waits at most this often this long for the worker to take them.
constexpr int32_t kStreamTakeChecks = 8;
// Eight checks with 50 ms after each give the worker about 400 ms, plus the time spent getting the
// lock.
constexpr int32_t kStreamTakeCheckMs = 50;

// A video stream is real time unless its start parameters say realTime=false.
bool IsRealTime(const std::string& interfaceName, const UtilValues& parameters) {
  // rfind with position 0 can match only at the start, so this is a prefix test:
  // "stream.video.jpeg" passes, while an audio interface is never real time.
  if (interfaceName.rfind("stream.video", 0) != 0) return false;
  if (!parameters.HasImplementation() || parameters.GetId("/realTime") < 0) return true;
  bool ok = true;
  const bool value = parameters.GetBool("/realTime", ok);
  // A value that is there but cannot be read as a bool counts as real time, the same as a missing
  // one.
  return !ok || value;
}

}  // namespace

const ClientSessionProfile& TuvoClientSessionStreamImp::Profile() {
  // One constant object serves all sessions. It is built on first use, and the base constructor
  // receives it from here.
  static const ClientSessionProfile profile{
      .name = "TuvoClientSessionStream",
      .threadName = "ClientSessionStream.m_thread",
      .defaultType = 3,
      .maxType = 6,
      .tagSetClient = 14,
      .tagSetTargetNode = 15,
      .tagSetTargetAddress = 16,
      .tagGetSessionNum = 17,
      .tagSetTimeout = 18,
      .tagExitTarget = 19,
      .tagExit = 20,
      .tagFirstState = 26,
      .tagConnect = 33,
      .tagSend = 13,
      .tagStart = 37,
      .tagStop = 38,
      .tagKeep = 40,
      .tagLogout = 36,
      .logoutError = "logout Send Error",
      .logoutTimeoutIsError = true,
      .exitTargetSubject = "",
      .exitTargetText = "ExitTarget wait timeout",
      .waitStopMs = 2000,
      .wakeAtLimits = false,
      .leaveAtOnce = false,
      .reasonTarget = 1,
      .reasonExit = 4,
      .reasonConnected = 6,
      .reasonClosed = 7,
  };
  return profile;
}

TuvoClientSessionStreamImp::TuvoClientSessionStreamImp(int32_t /*argument*/) : ClientSessionTargets(Profile()) {}

TuvoClientSessionStreamImp::~TuvoClientSessionStreamImp() {
  // Only a session that AddClient accepted is taken off the list. end() is called in this body
  // because the members and overrides of this class still exist here; by the time the base
  // destructor runs they are gone.
  if (registered_) UtilSystemInfo(0).DeleteClient(this);
  end();
}

TuvoClientSessionStream* TuvoClientSessionStreamImp::NewInstance(int32_t argument) {
  auto* made = new TuvoClientSessionStreamImp(argument);
  made->deliveryTime_.SetName(BaseString("TuvoClientSessionStream.clientMessageTime"));
  made->registered_ = UtilSystemInfo(0).AddClient(made);
  made->init(argument);
  return made;
}

// Types 1 to 4 become SSP arguments 0 to 3, and 5 and 6 become TCP SSP arguments 0 and 1. The
// profile's default type 3 therefore gives SSP with argument 2. Any other value falls back to SSP
// with argument 0.
void TuvoClientSessionStreamImp::TransportOf(int32_t type, int32_t& slot, int32_t& argument) const {
  if (type >= 1 && type <= 4) {
    slot = kTransportSsp;
    argument = type - 1;
  } else if (type == 5 || type == 6) {
    slot = kTransportTcpSsp;
    argument = type - 5;
  } else {
    slot = kTransportSsp;
    argument = 0;
  }
}

// --- user operations -------------------------------------------------------------

bool TuvoClientSessionStreamImp::Start(const char* operation, int32_t tag, Stream stream, bool video) {
  // Common end of the four start calls. It only records the request, so true means the worker was
  // told, not that the service answered; WaitStarted is for that. stopRequested_ is left as it is:
  // after a StopStream the worker has not handled yet, StateStart still sends STOP first.
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag, (std::string(operation) + " mutex timeout").c_str())) return false;
  // Each start sets this anew, on for video and off for audio, so SetLoadControlParameter has a
  // lasting effect only when called after the start.
  loadControl_ = video;
  startRequested_ = true;
  requestStream_ = std::move(stream);
  Wake(kStreamReasonStart);
  return true;
}

bool TuvoClientSessionStreamImp::StartVideoStream(const BaseString& interfaceName, int32_t rate, int32_t objectId) {
  TraceScope trace(log_, "TuvoClientSessionStream::StartVideoStream(%s,%d,%d)", interfaceName.Str().c_str(), rate,
                   objectId);
  return Start("StartVideoStream", kStreamTagStartVideo,
               {interfaceName.Str(), rate, objectId, UtilValues(), false, 0}, true);
}

bool TuvoClientSessionStreamImp::StartVideoStream(const BaseString& interfaceName, int32_t rate, int32_t objectId,
                                                  const UtilValues& parameters) {
  TraceScope trace(log_, "TuvoClientSessionStream::StartVideoStream(%s,%d,%d)", interfaceName.Str().c_str(), rate,
                   objectId);
  return Start("StartVideoStream", kStreamTagStartVideo,
               {interfaceName.Str(), rate, objectId, CopyOfParameters(parameters), false, 0}, true);
}

bool TuvoClientSessionStreamImp::StartAudioStream(const BaseString& interfaceName, int32_t objectId, bool receive,
                                                  int32_t sampleRate) {
  TraceScope trace(log_, "TuvoClientSessionStream::StartAudioStream(%s,%d)", interfaceName.Str().c_str(), objectId);
  // The rate of 0 makes BuildStart leave out "/param/rate" and ask for no share of the frame rate.
  return Start("StartAudioStream", kStreamTagStartAudio,
               {interfaceName.Str(), 0, objectId, UtilValues(), receive, sampleRate}, false);
}

bool TuvoClientSessionStreamImp::StartAudioStream(const BaseString& interfaceName, int32_t objectId, bool receive,
                                                  int32_t sampleRate, const UtilValues& parameters) {
  TraceScope trace(log_, "TuvoClientSessionStream::StartAudioStream(%s,%d)", interfaceName.Str().c_str(), objectId);
  return Start("StartAudioStream", kStreamTagStartAudio,
               {interfaceName.Str(), 0, objectId, CopyOfParameters(parameters), receive, sampleRate}, false);
}

bool TuvoClientSessionStreamImp::WaitStarted(int32_t ms) {
  // The deadline is fixed once, so repeated wake-ups do not lengthen the wait. With ms of 0 or
  // less the state is checked once and the call returns.
  const int64_t deadline = Clock::TickMs() + ms;
  for (;;) {
    {
      BaseMutexLock lock(lock_);
      if (!LockOrReport(lock, lock_, log_, kStreamTagRecv, "WaitStarted mutex timeout")) return false;
      // A start answered on a connection that has closed since is no start.
      if (active_.connected && active_.started && dataEnabled_) return true;
    }
    const int64_t left = deadline - Clock::TickMs();
    // The event only ends the wait early; the flags read under the lock decide. The lock is
    // released by now, since Receive needs it to record OK.START.
    if (left <= 0 || !started_.Wait(left)) return false;
  }
}

bool TuvoClientSessionStreamImp::StopStream() {
  TraceScope trace(log_, "TuvoClientSessionStream::StopStream()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kStreamTagStopStream, "StopStream mutex timeout")) return false;
  startRequested_ = false;
  stopRequested_ = true;
  // Shuts off DATA at once, without waiting for OK.STOP. A message that Receive had already let
  // through can still reach the client after this call returns.
  dataEnabled_ = false;
  Wake(kStreamReasonStop);
  return true;
}

bool TuvoClientSessionStreamImp::SetRecvHeaderEncode(bool on) { return Transport().SetRequestHeaderData(on); }

bool TuvoClientSessionStreamImp::SetParameters(const UtilValues& parameters) {
  TraceScope trace(log_, "TuvoClientSessionStream::SetParameters()");
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kStreamTagSetParameters, "SetParameters mutex timeout")) return false;
    // There is one pending set, not a queue: a second call before the worker takes the first
    // replaces it. Outside kStart the set stays pending, and StateStart sends it as a SET once the
    // stream is started.
    parametersPending_ = true;
    setParameters_ = CopyOfParameters(parameters);
    if (state_ != kStart) return false;
    Wake(kStreamReasonParameters);
  }
  for (int32_t check = 0; check < kStreamTakeChecks; ++check) {
    {
      BaseMutexLock lock(lock_);
      // True means the worker has taken the parameters. StateStart clears the flag before sending,
      // so this says nothing about the send or the service's answer. A failed lock attempt just
      // uses up one check.
      if (lock.Lock(kStreamTagSetParameters) && !parametersPending_) return true;
    }
    Clock::SleepMs(kStreamTakeCheckMs);
  }
  log_.Error(kStreamTagSetParameters, BaseString(""), BaseString("SetParameters send timeout"));
  return false;
}

bool TuvoClientSessionStreamImp::SetLoadControlParameter(bool on, int32_t first, int32_t second, int32_t third,
                                                         int32_t fourth) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kStreamTagLoadControl, "SetLoadControlParameter mutex timeout")) return false;
  loadControl_ = on;
  loadNumbers_[0] = first;
  loadNumbers_[1] = second;
  loadNumbers_[2] = third;
  loadNumbers_[3] = fourth;
  return true;
}

// --- worker ------------------------------------------------------------------------

TuvoMessage TuvoClientSessionStreamImp::BuildStart() {
  TraceScope trace(log_, "TuvoClientSessionStream::startCommand()");
  // The start request is copied, not moved: every later START (after a
  // time-out or a reconnection) carries the same parameters.
  activeStream_ = requestStream_;
  activeStream_.parameters = CopyOfParameters(requestStream_.parameters);
  // Kept for SendRatioOrKeep, which asks for a different work ratio for real-time streams.
  realTime_ = IsRealTime(activeStream_.interfaceName, activeStream_.parameters);
  // Each START may report its own failure once, so the mark from the previous attempt is cleared
  // here.
  startReported_ = false;
  TuvoMessage start = NewCommand("START", activeStream_.interfaceName);
  UtilValues values = start.GetValues();
  // An object id of -1 addresses the node itself, so no id is sent.
  if (activeStream_.objectId != -1) {
    values.PutValue("/param/id", UtilTypedValue(activeStream_.objectId, 0, kMakeOwning));
  }
  values.PutValue("/param/node", UtilTypedValue(active_.node.c_str(), 0, kMakeOwning));
  if (activeStream_.rate != 0) {
    // Registers the wanted rate for this client and sends the returned value, which need not equal
    // the requested one. StateStart gives the rate back with 0 when it stops the stream.
    const int32_t granted = UtilSystemInfo(0).SetRateAndGetRatioClient(this, activeStream_.rate);
    values.PutValue("/param/rate", UtilTypedValue(granted, 0, kMakeOwning));
  }
  if (activeStream_.sampleRate != 0) {
    values.PutValue("/param/sampleRate", UtilTypedValue(activeStream_.sampleRate, 0, kMakeOwning));
  }
  if (activeStream_.receive) values.PutValue("/param/receive", UtilTypedValue(true, 0, kMakeOwning));
  values.PutValue("/param/timeout", UtilTypedValue(active_.timeout, 0, kMakeOwning));
  PutParameterLeaves(values, activeStream_.parameters);
  return start;
}

bool TuvoClientSessionStreamImp::StateStart(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionStream::stateStart(%d)", reason);
  // The log tag follows the state: the profile's first state tag, 26, plus the number of kStart.
  const int32_t tag = profile_.tagFirstState + kStart;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag)) return false;
  if (!active_.connected) return GoToDisconnect(lock);
  // Read before the lock is released for a pending SET. A StopStream during that send is still
  // noticed below, because startRequested_ is read again afterwards; an exit or a new target is
  // noticed on the next turn.
  const bool mustStop = request_.exit || TargetChanged() || stopRequested_;
  bool sent = false;
  if (parametersPending_) {
    // Cleared before the send: parameters set while it goes out are kept.
    parametersPending_ = false;
    UtilValues parameters = setParameters_;
    setParameters_ = UtilValues();
    TuvoMessage set = NewCommand("SET", activeStream_.interfaceName);
    UtilValues values = set.GetValues();
    PutParameterLeaves(values, parameters);
    // The lock is not held while sending, so Receive and user calls can go on. It is taken again
    // before more state is read.
    lock.Unlock();
    SendCommand(set, kLogError, kStreamTagSetSend, "setCommand Send Error");
    sent = true;
    if (!LockOrReport(lock, lock_, log_, tag)) return false;
  }
  if (!startRequested_ || mustStop) {
    // Must be set before STOP goes out. OK.STOP clears it in Receive, and setting it after the
    // send could overwrite a quick answer.
    active_.started = true;  // Wait-stop waits for OK.STOP
    EnterWaiting(kWaitStop);
    // Copied while the lock is held, since a user call or the receiving thread may change the
    // session once it is released.
    const std::string interfaceName = activeStream_.interfaceName;
    const bool giveBackRate = activeStream_.rate != 0;
    lock.Unlock();
    TraceScope stop(log_, "TuvoClientSessionStream::stopCommand()");
    // Rate 0 gives back the share that BuildStart took, and is needed only when a rate was asked
    // for.
    if (giveBackRate) UtilSystemInfo(0).SetRateAndGetRatioClient(this, 0);
    TuvoMessage message = NewCommand("STOP", interfaceName);
    SendCommand(message, kLogWarn, profile_.tagStop, "stopCommand Send Error");
    return true;
  }
  // A SET sent on this turn takes the place of the ratio or KEEP message.
  if (!sent) {
    const std::string interfaceName = activeStream_.interfaceName;
    const bool realTime = realTime_;
    const bool loadControl = loadControl_;
    lock.Unlock();
    SendRatioOrKeep(interfaceName, realTime, loadControl);
  }
  return false;
}

void TuvoClientSessionStreamImp::SendRatioOrKeep(const std::string& interfaceName, bool realTime, bool loadControl) {
  if (loadControl) {
    UtilSystemInfo info(0);
    const int32_t ratio = info.GetWorkRatio(!realTime);
    // Cut to 32 bits to match lastRatioTime_. The unsigned difference stays right when the counter
    // wraps: from 4294960000 to 15000 it is 22296 ms, which is over the 20000 limit and sends the
    // ratio again.
    const auto now = static_cast<uint32_t>(info.GetTickTime());
    bool send = false;
    {
      BaseMutexLock lock(lock_);
      if (LockOrReport(lock, lock_, log_, kStreamTagRatio)) {
        // The refresh counts from the last SET, a change's included, so a
        // change is not told twice in a row.
        if (ratio != lastRatio_ || now - lastRatioTime_ > kRatioRefreshMs) {
          // Stored before the send and under the lock. If the lock cannot be had, nothing is
          // stored and the turn falls through to KEEP.
          lastRatio_ = ratio;
          lastRatioTime_ = now;
          send = true;
        }
      }
    }
    if (send) {
      TuvoMessage set = NewCommand("SET", interfaceName);
      UtilValues values = set.GetValues();
      values.PutValue("/param/ratio", UtilTypedValue(ratio, 0, kMakeOwning));
      log_.Debug(kStreamTagRatio, BaseString(""), BaseString("SET ratio"), ratio);
      SendCommand(set, kLogError, kStreamTagSetSend, "setCommand Send Error");
      return;
    }
  }
  SendKeep();
}

// Runs with lock_ held, as the header requires.
void TuvoClientSessionStreamImp::OnStopTimeout() { Transport().ResetBuffer(); }

void TuvoClientSessionStreamImp::OnStartTimeout() {
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kStreamTagRecv, "Recv mutex timeout")) return;
    // Receive has already told the client about an ERROR.START for this START, so the time-out
    // stays silent.
    if (startReported_) return;
  }
  ReportError("START ERROR");
}

void TuvoClientSessionStreamImp::ReportError(const char* error) {
  TuvoMessage report(0, 0, kMakeShared);
  UtilValues values = report.GetValues();
  // The interface name is fixed, also for audio streams, so a client should recognise the report
  // by "/param/error".
  values.PutValue("/interface", UtilTypedValue("stream.video.jpeg", 0, kMakeOwning));
  values.PutValue("/command", UtilTypedValue("DATA", 0, kMakeOwning));
  values.PutValue("/param/blank", UtilTypedValue(true, 0, kMakeOwning));
  values.PutValue("/param/error", UtilTypedValue(error, 0, kMakeOwning));
  Deliver(report);
}

// --- received ----------------------------------------------------------------------

int32_t TuvoClientSessionStreamImp::OtherMessage(TuvoMessage& message) {
  UtilValues values = message.GetValues();
  if (CommandOf(values) != "DATA") return kMessageNoReply;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, 11, "Message mutex timeout")) return 0;
    // The gate here is the started flag, which lasts until OK.STOP, while Receive uses
    // dataEnabled_, which StopStream clears at once.
    if (!active_.started) return kMessageNoReply;
  }
  Deliver(message);
  return kMessageNoReply;
}

int32_t TuvoClientSessionStreamImp::Receive(TuvoMessage& message) {
  UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kStreamTagRecv, "Recv mutex timeout")) return 0;
  if (command == "DATA") {
    if (!dataEnabled_) return kMessageNoReply;
    // Released before delivery, so time spent in the client does not block the worker or user
    // calls. In() and Out() measure that time.
    lock.Unlock();
    deliveryTime_.In();
    Deliver(message);
    deliveryTime_.Out();
    return kMessageNoReply;
  }
  if (command == "OK.START") {
    active_.started = true;
    dataEnabled_ = true;
    // The flags are set first, so a thread woken in WaitStarted finds them when it gets the lock.
    started_.Set();
    Wake(kStreamReasonStarted);
  } else if (command == "OK.STOP") {
    active_.started = false;
    Wake(kStreamReasonStopped);
  } else if (command == "ERROR.START" && state_ == kWaitStart && !startReported_) {
    // Refused (an unknown node, say): the client hears it now; START is
    // sent again after the start time-out as for no answer.
    startReported_ = true;
    // startReported_ is set before the lock goes, so a start time-out arriving now does not report
    // the same failure again.
    lock.Unlock();
    ReportError("START ERROR");
  }
  // Other answers are left to the time-outs.
  return kMessageNoReply;
}

// --- exit ------------------------------------------------------------------------------

bool TuvoClientSessionStreamImp::Exit() {
  TraceScope trace(log_, "TuvoClientSessionStream::Exit()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, profile_.tagExit, "Exit mutex timeout")) return false;
  request_.requested = false;
  // With no worker running, or already disconnected, there is nothing to wait for and the exit
  // counts as done.
  if (!threadStarted_ || state_ == kDisconnect) return true;
  Wake(profile_.reasonExit);
  // A command time-out of 0 means do not wait: the worker has been woken, and the transport is not
  // released by this call.
  if (commandTimeout_ == 0) return true;
  bool result = false;
  if (!WaitForExit(lock, commandTimeout_, result)) {
    log_.Error(profile_.tagExit, BaseString(""), BaseString("ExitTarget timeout Error"));
  }
  // Reached after a time-out as well, so the transport is released even when the exit did not
  // finish in time.
  ReleaseTransport();
  return result;
}

}  // namespace tuvo
