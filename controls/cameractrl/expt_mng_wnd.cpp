/*
 * Orders video exports from the export service over one control session and passes the service's
 * progress on to the control's sinks. StartSession opens the session and remembers its target;
 * StartExport and Cancel go through EnsureSession, which reopens it on that target after a
 * StopSession. Reports arrive in Message and reach the sinks only while started_ is set. Calls
 * that wait for the service are made without lock_, so Message can take it meanwhile. After Stop,
 * SetControl has to make the session again before it can be used.
 */
#include "controls/cameractrl/expt_mng_wnd.h"

#include <cstdio>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "controls/cameractrl/session_target.h"
#include "controls/common/record_text.h"
#include "controls/event/event_texts.h"
#include "controls/event/search_mng_wnd.h"
#include "framework/base/time/base_time.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo::controls {
namespace {

constexpr int32_t kExportTag = 2;
constexpr int32_t kExptTagMessage = 0;
constexpr int32_t kExptTagUse = 1;
constexpr int32_t kCommandTimeoutMs = 5000;
constexpr int32_t kOrderWaitMs = 2000;
constexpr int32_t kQueryWaitMs = 1000;

// Sets has on every path, whatever it held before. Text that does not begin with a number, or a
// number too large for 64 bits, makes std::stoll throw and counts as absent; "42" gives 42.
int64_t NumberOf(const UtilTypedValue& value, bool& has) {
  has = value.HasImplementation();
  if (!has) return 0;
  const std::string text = value.GetString().Str();
  if (text.empty()) {
    has = false;
    return 0;
  }
  try {
    return std::stoll(text);
  } catch (...) {
    has = false;
    return 0;
  }
}

}  // namespace

CMExptMngWnd::CMExptMngWnd() {
  session_.emplace(0, 0, kMakeShared);
  session_->SetClient(this, kExportTag);
}

CMExptMngWnd::~CMExptMngWnd() { Stop(); }

// 3725 seconds give "01:02:05". Negative spans count as 0, and hours are not wrapped into days:
// 360000 seconds give "100:00:00".
std::string CMExptMngWnd::SpanText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

bool CMExptMngWnd::ValidTime(const std::string& text) { return !text.empty() && ValidSearchTime(text); }

// Brings the text to exactly 17 characters before converting: a 14-digit time gets three zeros at
// its end, a longer text is cut.
std::string CMExptMngWnd::ServiceTime(const std::string& localText) {
  std::string full = localText.substr(0, 17);
  full.resize(17, '0');
  return ConvertTimeText(full, kTimeLocal, kTimeLocalStandard, false);
}

// Refuses a sink with a missing function, so Message can call progress and remaining without
// checking them.
int32_t CMExptMngWnd::SetControl(ExportSink sink) {
  if (!sink.progress || !sink.remaining || !sink.error) return kCamNoControl;
  {
    MutexLock errorGuard(errorLock_);
    // Kept a second time under its own lock, so Message can report an error when lock_ cannot be
    // had. The copy has to come before the sink is moved below.
    errorOut_ = sink.error;
  }
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kExptTagUse)) return kCamMutex;
  sink_ = std::move(sink);
  if (!session_) {
    session_.emplace(0, 0, kMakeShared);
    session_->SetClient(this, kExportTag);
  }
  return 0;
}

// The session counts as started only after the service has answered for both "period" and "rate".
// The target is stored after that check, so EnsureSession reopens only a target that has worked,
// and started_ is set last.
int32_t CMExptMngWnd::StartSession(const std::string& address, int32_t port, const std::string& node) {
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kExptTagUse)) return kCamMutex;
    if (started_) return kCamAlreadyStarted;
  }
  if (!session_) return kCamTargetSet;
  if (!AimSession(*session_, address, port, node)) return kCamTargetSet;
  if (!session_->StartControl(BaseString("control.export"), false, -1)) return kCamStartFailed;
  if (!session_->GetControl(BaseString("period"), false, -1).HasImplementation() ||
      !session_->GetControl(BaseString("rate"), false, -1).HasImplementation()) {
    return kCamRequestFailed;
  }
  address_ = address;
  port_ = port;
  node_ = node;
  hasTarget_ = true;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kExptTagUse)) return kCamMutex;
  started_ = true;
  return 0;
}

// lock_ is released before StartSession, which takes it itself. Without a remembered target, as
// after Stop, the result is kCamTargetSet.
int32_t CMExptMngWnd::EnsureSession() {
  bool started = false;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kExptTagUse)) return kCamMutex;
    started = started_;
  }
  if (started) return 0;
  if (!hasTarget_) return kCamTargetSet;
  return StartSession(address_, port_, node_);
}

// Checks both times before touching the session. If the timeout cannot be set or the order is not
// accepted, the session is stopped, and the next order opens it anew through EnsureSession.
int32_t CMExptMngWnd::StartExport(const ExportOrder& order) {
  if (!ValidTime(order.startTime) || !ValidTime(order.endTime)) return kCamBadArgument;
  if (const int32_t status = EnsureSession(); status != 0) return status;
  if (session_ && session_->SetTimeout(kCommandTimeoutMs)) {
    UtilValues values(0, kValuesTree, kMakeShared);
    PutText(values, "command", "export");
    PutText(values, "liveNode", order.liveNode);
    for (const auto& [name, node] : {std::pair{"audioNode1", &order.audioNode1}, {"audioNode2", &order.audioNode2},
                                     {"audioNode3", &order.audioNode3}}) {
      // An empty audio node is left out of the order instead of being sent as an empty text.
      if (!node->empty()) PutText(values, name, *node);
    }
    PutText(values, "startTime", ServiceTime(order.startTime));
    PutText(values, "endTime", ServiceTime(order.endTime));
    PutBool(values, "progress", true);
    PutText(values, "path", order.path);
    PutText(values, "prefix", order.prefix);
    if (session_->ExecuteControl(values, kOrderWaitMs)) return 0;
  }
  StopSession();
  return kCamRequestFailed;
}

// Asks the service rather than returning the last report. A result of 0 may therefore mean no
// session or no usable answer as well as no progress.
int32_t CMExptMngWnd::GetProgress() {
  if (!session_) return 0;
  bool has = false;
  const int64_t rate = NumberOf(session_->GetControl(BaseString("rate"), false, kQueryWaitMs), has);
  if (!has) return 0;
  BaseMutexLock lock(lock_);
  if (lock.Lock(kExptTagUse)) progress_ = static_cast<int32_t>(rate);
  return static_cast<int32_t>(rate);
}

std::string CMExptMngWnd::GetRemaindTime() {
  if (!session_) return "00:00:00";
  bool has = false;
  const int64_t period = NumberOf(session_->GetControl(BaseString("period"), false, kQueryWaitMs), has);
  if (!has) return "00:00:00";
  const std::string text = SpanText(period);
  BaseMutexLock lock(lock_);
  if (lock.Lock(kExptTagUse)) remaining_ = text;
  return text;
}

// May open the session first, since the cancel has to reach the service. The request is sent with
// a timeout of 0, so 0 here does not tell whether the export was cancelled.
int32_t CMExptMngWnd::Cancel(bool erase) {
  if (const int32_t status = EnsureSession(); status != 0) return status;
  UtilValues values(0, kValuesTree, kMakeShared);
  PutText(values, "command", "cancel");
  PutText(values, "erase", erase ? "true" : "false");
  if (session_) session_->ExecuteControl(values, 0);
  return 0;
}

// Clears started_ before the calls that wait, so reports arriving during the shutdown are no
// longer raised. A second call finds it cleared and returns kCamNotStarted.
int32_t CMExptMngWnd::StopSession() {
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kExptTagUse)) return kCamMutex;
    if (!started_) return kCamNotStarted;
    started_ = false;
  }
  if (session_) {
    session_->StopControl(-1);
    session_->ExitTarget(-1);
  }
  return 0;
}

int32_t CMExptMngWnd::Stop() {
  StopSession();
  if (session_) session_->Exit();
  session_.reset();
  hasTarget_ = false;
  return 0;
}

// Accepts only REPORT messages of "control.export" with a rate from 0 to 100. The sinks run while
// lock_ is held, so they must not wait for another thread that needs it.
int32_t CMExptMngWnd::Message(TuvoMessage& message, int32_t tag) {
  if (tag != kExportTag) return kMessageNoReply;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kExptTagMessage)) {
    MutexLock errorGuard(errorLock_);
    if (errorOut_) errorOut_(0, kCamMutex);
    return -1;
  }
  UtilValues values(0, kValuesTree, kMakeShared);
  message.GetValues(values);
  if (TreeText(values, "/interface") != "control.export" || TreeText(values, "/command") != "REPORT") {
    return kMessageNoReply;
  }
  bool has = false;
  const int64_t rate = NumberOf(values.GetValue("/param/rate"), has);
  if (!has || rate < 0 || rate > 100) return kMessageNoReply;
  bool hasPeriod = false;
  const int64_t period = NumberOf(values.GetValue("/param/period"), hasPeriod);
  progress_ = static_cast<int32_t>(rate);
  // A report without a usable period shows "00:00:00".
  remaining_ = SpanText(hasPeriod ? period : 0);
  if (!started_) return kMessageNoReply;
  // The end (100) is raised twice: containers have always counted on the
  // pair to close their progress display.
  if (progress_ >= 100) {
    sink_.progress(progress_);
    sink_.remaining(remaining_);
  }
  sink_.progress(progress_);
  sink_.remaining(remaining_);
  return kMessageNoReply;
}

}  // namespace tuvo::controls
