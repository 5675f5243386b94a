#include "controls/cameractrl/rec_session.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "controls/cameractrl/session_target.h"
#include "controls/common/record_text.h"
#include "framework/base/time/clock.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo::controls {
namespace {

constexpr int32_t kRecSessionTagMessage = 0;
constexpr int32_t kRecSessionTagUse = 1;

std::mutex gNumberMutex;
int32_t gNextNumber = 1;  // guarded by gNumberMutex

}  // namespace

void RecTrace(const char* format, int32_t number) {
  const char* on = std::getenv("TUVO_DEBUG_OUTPUT");
  if (on == nullptr || *on == '\0' || std::string(on) == "0") return;
  std::fprintf(stderr, format, number);
}

int32_t NextRecordingNumber() {
  std::lock_guard lock(gNumberMutex);
  const int32_t number = gNextNumber++;
  if (gNextNumber > 10000) gNextNumber = 1;
  return number;
}

CMRecSession::CMRecSession(int32_t number, ErrorOut out) : number_(number), out_(std::move(out)) {
  session_.emplace(0, 0, kMakeShared);
  session_->SetClient(this, number_);
}

CMRecSession::~CMRecSession() {
  if (session_) {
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
  state_ = -1;
}

int32_t CMRecSession::FrameRate() const {
  BaseMutexLock lock(lock_);
  return lock.Lock(kRecSessionTagUse) ? frameRate_ : 0;
}

int32_t CMRecSession::Period() const {
  BaseMutexLock lock(lock_);
  return lock.Lock(kRecSessionTagUse) ? period_ : 0;
}

bool CMRecSession::SendRecStart() {
  UtilValues values(0, kValuesTree, kMakeShared);
  PutText(values, "command", "recStart");
  PutLong(values, "frameRate", frameRate_);
  PutLong(values, "period", period_);
  PutText(values, "preRecord", "false");
  return session_ && session_->ExecuteControl(values, 0);
}

int32_t CMRecSession::StartRec() {
  const int64_t now = Clock::WallMs();
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRecSessionTagUse)) return kCamMutex;
  startMs_ = now;
  endMs_ = now + int64_t{period_} * 1000;
  int32_t result = 0;
  const int32_t state = state_;
  if (!session_) {
    result = kCamTargetSet;
  } else if (state == -1 || state == 0) {
    if (!AimSession(*session_, address_, port_, node_)) {
      state_ = 0;
      RecTrace("### ID = %07d REC SET_TARGETL \n", number_);
      result = kCamTargetSet;
    } else {
      state_ = 1;
      if (session_->StartControl(BaseString("control.rec"), false, 0)) {
        RecTrace("### ID = %07d REC START_CONTROL \n", number_);
      } else {
        result = kCamStartFailed;
      }
    }
  } else if (state == 1) {
    if (session_->StartControl(BaseString("control.rec"), false, -1)) {
      RecTrace("### ID = %07d REC START_CONTROL \n", number_);
    } else {
      result = kCamStartFailed;
    }
  } else if (SendRecStart()) {
    state_ = 3;
  } else {
    state_ = 2;
    result = kCamRequestFailed;
  }
  if (result == 0) {
    const int64_t again = Clock::WallMs();
    startMs_ = again;
    endMs_ = again + int64_t{period_} * 1000;
    return 0;
  }
  if (session_) {
    session_->StopControl(-1);
    session_->ExitTarget(-1);
  }
  state_ = 0;
  frameRate_ = 0;
  period_ = 0;
  startMs_ = endMs_ = -1;
  RecTrace("### ID = %07d REC STOP_CONTROL START ERR \n", number_);
  return result;
}

int32_t CMRecSession::StopRec() {
  RecTrace("### ID = %07d REC STOP_CONTROL \n", number_);
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRecSessionTagUse)) return kCamMutex;
  int32_t result = 0;
  const int32_t state = state_;
  if (session_) {
    if (state >= 3) {
      UtilValues values(0, kValuesTree, kMakeShared);
      PutText(values, "mode", "off");
      if (!session_->SetControl(values, 0)) result = kCamRequestFailed;
    }
    if (state >= 2 && !session_->StopControl(-1)) result = kCamStopFailed;
    if (state >= 1 && !session_->ExitTarget(-1)) result = kCamTargetExit;
  }
  address_.clear();
  node_.clear();
  port_ = 0;
  frameRate_ = 10;
  period_ = 300;
  state_ = 0;
  startMs_ = endMs_ = -1;
  return result;
}

int32_t CMRecSession::Message(TuvoMessage& message, int32_t tag) {
  if (tag != number_) return kMessageNoReply;
  RecTrace("### REC START Message \n", 0);
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRecSessionTagMessage)) {
    if (out_) out_(0, kCamMutex);
    return 255;
  }
  UtilValues values(0, kValuesTree, kMakeShared);
  message.GetValues(values);
  if (TreeText(values, "/interface") != "control.rec" || TreeText(values, "/command") != "OK.START") {
    return kMessageNoReply;
  }
  // A stopped or failed recording stays stopped, whatever answer comes late.
  if (state_ < 1) return kMessageNoReply;
  // A START repeated by the session after a reconnection is answered again:
  // the recording goes on as it was asked for.
  state_ = 2;
  if (period_ != 0 && SendRecStart()) {
    RecTrace("### ID = %07d REC EXECUTE_REC \n", number_);
    state_ = 3;
  }
  return kMessageNoReply;
}

}  // namespace tuvo::controls
