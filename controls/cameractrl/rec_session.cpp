/*
 * Runs one recording as a state machine shared by two threads. The container's thread calls
 * Prepare, StartRec and StopRec in that order; the session's thread delivers the service's answer
 * to Message, which sends recStart and moves the state on. lock_ guards the request values both
 * sides use, while SetState publishes each change and wakes WaitForAnswer. Stopping and leaving
 * the target happen outside lock_, since Message may be waiting for it.
 */
#include "controls/cameractrl/rec_session.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "controls/cameractrl/session_target.h"
#include "controls/common/record_text.h"
#include "platform/clock/clock.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {
namespace {

constexpr int32_t kRecSessionTagMessage = 0;
constexpr int32_t kRecSessionTagUse = 1;

Mutex gNumberMutex;
int32_t gNextNumber = 1;  // guarded by gNumberMutex

}  // namespace

void RecTrace(const char* format, int32_t number) {
  const char* on = std::getenv("TUVO_DEBUG_OUTPUT");
  // Tracing is off when the variable is unset, empty or exactly "0". The format goes to fprintf as
  // it is, so pass only literals with at most one int conversion.
  if (on == nullptr || *on == '\0' || std::string(on) == "0") return;
  std::fprintf(stderr, format, number);
}

int32_t NextRecordingNumber() {
  MutexLock lock(gNumberMutex);
  const int32_t number = gNextNumber++;
  // 10000 is still handed out; the number after it is 1.
  if (gNextNumber > 10000) gNextNumber = 1;
  return number;
}

CMRecSession::CMRecSession(int32_t number, ErrorOut out) : number_(number), out_(std::move(out)) {
  session_.emplace(0, 0, kMakeShared);
  // The session keeps this object as its client and number_ as the tag that Message checks.
  session_->SetClient(this, number_);
}

CMRecSession::~CMRecSession() {
  if (session_) {
    // The session must go first: answerMutex_, answered_ and the request values are declared after
    // session_ and would otherwise be destroyed while it could still call Message.
    session_->Exit();
    session_.reset();
  }
}

void CMRecSession::Prepare(const std::string& address, int32_t port, const std::string& node, int32_t frameRate,
                           int32_t period) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRecSessionTagUse)) return;
  address_ = address;
  port_ = port;
  node_ = node;
  frameRate_ = frameRate;
  period_ = period;
  // State -1 sends the next StartRec down the connect path; nothing goes out to the service yet.
  SetState(-1);
}

int32_t CMRecSession::FrameRate() const {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRecSessionTagUse)) return 0;
  return frameRate_;
}

int32_t CMRecSession::Period() const {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRecSessionTagUse)) return 0;
  return period_;
}

// Sends the frame rate and period as they stand now, which is why the caller holds lock_. Returns
// false without a session.
bool CMRecSession::SendRecStart() {
  UtilValues values(0, kValuesTree, kMakeShared);
  PutText(values, "command", "recStart");
  PutLong(values, "frameRate", frameRate_);
  PutLong(values, "period", period_);
  PutText(values, "preRecord", "false");
  return session_ && session_->ExecuteControl(values, 0);
}

void CMRecSession::SetState(int32_t state) {
  {
    // state_ is atomic, yet it changes under answerMutex_: a waiter that has just tested the state
    // but is not asleep yet would otherwise miss the wake-up. Callers may hold lock_ here, so code
    // holding answerMutex_ must not take lock_.
    MutexLock guard(answerMutex_);
    state_ = state;
  }
  answered_.notify_all();
}

int32_t CMRecSession::WaitForAnswer(std::chrono::steady_clock::time_point deadline) {
  UniqueMutexLock guard(answerMutex_);
  // State 2 is waited out as well, and a stop (state 0) ends the wait. The deadline is a point in
  // time, so several sessions can share one.
  answered_.wait_until(guard.Native(), deadline, [this] { return state_ != 1 && state_ != 2; });
  return state_;
}

void CMRecSession::AwaitEnd(int32_t ms) {
  if (session_) session_->ExitTarget(ms);
}

// Picks the step from the state under lock_, then mostly acts on copies after releasing it. A
// return of 0 means the request went out, not that the service accepted it.
int32_t CMRecSession::StartRec() {
  enum class Step { kNone, kConnect, kStart, kRecStart };
  const int64_t now = Clock::WallMs();
  Step step = Step::kNone;
  std::string address, node;
  int32_t port = 0;
  int32_t period = 0;  // the container's thread alone changes period_
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kRecSessionTagUse)) return kCamMutex;
    period = period_;
    startMs_ = now;
    // Widened before multiplying: in 32 bits, periods above 2147483 s would overflow.
    endMs_ = now + int64_t{period} * 1000;
    const int32_t state = state_;
    if (!session_) {
      step = Step::kNone;
    } else if (state == -1 || state == 0 || state == kRefused) {
      step = Step::kConnect;
      address = address_;
      node = node_;
      port = port_;
      SetState(1);  // before the START goes out: its answer finds the state set
    } else if (state == 1) {
      // START is out but unanswered: it is sent again without aiming the session anew.
      step = Step::kStart;
    } else {
      // States 2 and 3: control is already started, so recStart alone goes out, and a running
      // recording gets its full period again.
      step = Step::kRecStart;
    }
  }
  int32_t result = 0;
  if (step == Step::kNone) {
    result = kCamTargetSet;
  } else if (step == Step::kConnect) {
    if (!AimSession(*session_, address, port, node)) {
      RecTrace("### ID = %07d REC SET_TARGETL \n", number_);
      result = kCamTargetSet;
    } else if (session_->StartControl(BaseString("control.rec"), false, 0)) {
      RecTrace("### ID = %07d REC START_CONTROL \n", number_);
    } else {
      result = kCamStartFailed;
    }
  } else if (step == Step::kStart) {
    if (session_->StartControl(BaseString("control.rec"), false, -1)) {
      RecTrace("### ID = %07d REC START_CONTROL \n", number_);
    } else {
      result = kCamStartFailed;
    }
  } else {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kRecSessionTagUse)) return kCamMutex;
    if (SendRecStart()) {
      SetState(3);
    } else {
      SetState(2);
      result = kCamRequestFailed;
    }
  }
  if (result == 0) {
    // Counted anew so that the time spent on the calls is not taken off the period: with 60 s, a
    // START that took 400 ms moves the end 400 ms later.
    const int64_t again = Clock::WallMs();
    startMs_ = again;
    endMs_ = again + int64_t{period} * 1000;
    return 0;
  }
  if (session_) {
    // Done before lock_ is taken again: ExitTarget may wait for the session's thread, and that
    // thread may be waiting for lock_ in Message.
    session_->StopControl(-1);
    session_->ExitTarget(-1);
  }
  BaseMutexLock lock(lock_);
  if (lock.Lock(kRecSessionTagUse)) {
    // The request is wiped, so another try needs Prepare first. With the end at -1 as well, the
    // window's next timer pass drops this recording.
    frameRate_ = 0;
    period_ = 0;
  }
  SetState(0);
  startMs_ = endMs_ = -1;
  RecTrace("### ID = %07d REC STOP_CONTROL START ERR \n", number_);
  return result;
}

int32_t CMRecSession::StopRec() {
  RecTrace("### ID = %07d REC STOP_CONTROL \n", number_);
  int32_t state = 0;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kRecSessionTagUse)) return kCamMutex;
    // The old state decides what has to be undone: 3 needs mode "off", STOP and exit, 2 needs STOP
    // and exit, 1 only the exit; 0 and -1 need nothing, so a second call returns 0.
    state = state_;
    address_.clear();
    node_.clear();
    port_ = 0;
    frameRate_ = 10;
    period_ = 300;
    SetState(0);  // a late answer of the service finds the recording stopped
  }
  startMs_ = endMs_ = -1;
  int32_t result = 0;
  if (session_) {
    if (state >= 3) {
      UtilValues values(0, kValuesTree, kMakeShared);
      PutText(values, "mode", "off");
      // A failure does not end the sequence: the remaining steps still run, and the last failing
      // one sets the result.
      if (!session_->SetControl(values, 0)) result = kCamRequestFailed;
    }
    if (state >= 2 && !session_->StopControl(-1)) result = kCamStopFailed;
    // A refused node's session has nothing to end on the service: it is let
    // go without waiting (the recorder does not answer its logout).
    if (state == kRefused) {
      session_->ExitTarget(0);
    } else if (state >= 1 && !session_->ExitTarget(-1)) {
      result = kCamTargetExit;
    }
  }
  return result;
}

int32_t CMRecSession::Message(TuvoMessage& message, int32_t tag) {
  if (tag != number_) return kMessageNoReply;
  RecTrace("### REC START Message \n", 0);
  BaseMutexLock lock(lock_);
  // Taken with the message tag, where the container's side uses the other one. On failure the
  // message is not looked at, and the error output gets type 0 with kCamMutex.
  if (!lock.Lock(kRecSessionTagMessage)) {
    if (out_) out_(0, kCamMutex);
    return 255;
  }
  UtilValues values(0, kValuesTree, kMakeShared);
  message.GetValues(values);
  if (TreeText(values, "/interface") != "control.rec") return kMessageNoReply;
  const std::string command = TreeText(values, "/command");
  // A stopped or failed recording stays stopped, whatever answer comes late.
  if (state_ < 1) return kMessageNoReply;
  if (command == "ERROR.START") {
    // The service does not record this node: the recording ends here, and
    // the container learns it from the time left ("000000").
    RecTrace("### ID = %07d REC START REFUSED \n", number_);
    SetState(kRefused);
    return kMessageNoReply;
  }
  if (command != "OK.START") return kMessageNoReply;
  // A START repeated by the session after a reconnection is answered again:
  // the recording goes on as it was asked for.
  if (period_ != 0 && SendRecStart()) {
    RecTrace("### ID = %07d REC EXECUTE_REC \n", number_);
    SetState(3);
  } else {
    // Control is started but recStart did not go out. The window still counts this as connecting,
    // so its 30 s limit applies, and a new StartRec goes straight to recStart.
    SetState(2);
  }
  return kMessageNoReply;
}

}  // namespace tuvo::controls
