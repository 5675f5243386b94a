/*
 * Steers one camera over a control session and, when the configuration asks for it, holds requests
 * back until the camera registry grants the camera. CamStartCamCtrl sends the exclusion request
 * first and then starts the camera session; the registry's answers come back through Message,
 * which keeps the state that gates every request sent by SendRequest. A refused request goes from
 * Message to ScheduleRetry and from there to the worker thread, which asks again with a new
 * session. Start must come first, since it reads the settings and starts that worker. lock_ guards
 * the sessions, retryMutex_ the retry schedule.
 */
#include "controls/cameractrl/cam_ctrl_mng_wnd.h"

#include <algorithm>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "controls/cameractrl/session_target.h"
#include "controls/common/record_text.h"
#include "platform/clock/clock.h"
#include "framework/service/tuvo_service_object_common_imp.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo::controls {
namespace {

// Handed to SetClient and given back to Message as its tag, which tells the two sessions apart.
constexpr int32_t kCameraTag = 0;
constexpr int32_t kExclusionTag = 1;
// Lock tags of the manager's methods.
constexpr int32_t kTagStop = 2;
constexpr int32_t kTagStart = 3;
constexpr int32_t kTagMessage = 5;
constexpr int32_t kTagStartCamCtrl = 6;
constexpr int32_t kTagRetry = 7;
constexpr int32_t kTagStopCamCtrl = 8;
constexpr int32_t kTagRetryDelay = 9;

// A key that is missing leaves the default of CamCtrlSettings in place. With no priority key the
// priority stays -1, so arbitration is off.
CamCtrlSettings ReadSettings() {
  CamCtrlSettings settings;
  // A control's process runs no service host, whose setup would register the
  // common object in its factory: the control keeps one of its own.
  TuvoServiceObjectCommonImp common(0);
  common.loadConfig(nullptr);
  common.loadSetting(nullptr);
  const UtilValues tree = common.getConfig(nullptr);
  if (!tree.HasImplementation()) return settings;
  // `found` is only cleared by a read that finds nothing.
  bool has = true;
  // Read into a separate variable, so that the result for a missing key does not overwrite the
  // default.
  int32_t value = tree.GetLong("/set/sornId", has);
  if (has) settings.operatorId = value;
  has = true;
  value = tree.GetLong("/set/cameraControlPriority", has);
  if (has) settings.priority = value;
  if (tree.GetValue("/set/sornName").HasImplementation()) settings.operatorName = TreeText(tree, "/set/sornName");
  return settings;
}

}  // namespace

CMCamCtrlMngWnd::CMCamCtrlMngWnd() : log_(0, 0, kMakeOwning) {
  log_.SetName(BaseString("CMCamCtrlMngWnd"));
  camera_.emplace(0, 0, kMakeShared);
  camera_->SetClient(this, kCameraTag);
}

// The worker runs RetryLoop on this object, so it has to be joined before the members go;
// destroying a joinable std::thread would end the process.
CMCamCtrlMngWnd::~CMCamCtrlMngWnd() { Stop(); }

// Reads the configuration before taking lock_, so Message is not kept waiting by the loading. It
// can be called again while running: the output and settings are replaced, the worker and an
// existing camera session are kept.
int32_t CMCamCtrlMngWnd::Start(ErrorOut out) {
  if (!out) return kCamNoControl;
  const CamCtrlSettings settings = ReadSettings();
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) return 0;
  out_ = std::move(out);
  settings_ = settings;
  settingsRead_ = true;
  // What an earlier Stop released is made again.
  if (!camera_) {
    camera_.emplace(0, 0, kMakeShared);
    camera_->SetClient(this, kCameraTag);
  }
  {
    // Cleared before the thread is made; left set by an earlier Stop, it would make RetryLoop
    // return at once.
    MutexLock retry(retryMutex_);
    workerExit_ = false;
  }
  // Assigning to a std::thread that is still joinable would terminate the process, so a running
  // worker is kept.
  if (!worker_.joinable()) worker_ = std::thread([this] { RetryLoop(); });
  return 0;
}

// Must be called without lock_ held: the worker may be waiting for lock_ to make a new exclusion
// session, and join would then wait for it in turn. When no thread runs, it only clears the
// schedule.
void CMCamCtrlMngWnd::StopWorker() {
  {
    MutexLock retry(retryMutex_);
    workerExit_ = true;
    retryDueMs_ = -1;
  }
  retryWake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// The worker goes first, so that no retry makes a new exclusion session during the teardown. The
// sessions are moved out under lock_ and ended after its release, so Message can still take the
// lock meanwhile.
int32_t CMCamCtrlMngWnd::Stop() {
  StopWorker();
  CamStopCamCtrl();
  std::optional<TuvoClientSessionControl> camera, exclusion;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagStop)) return 0;
    camera = std::move(camera_);
    exclusion = std::move(exclusion_);
    camera_.reset();
    exclusion_.reset();
    // Message copies out_ under lock_, so a message handled after this point raises no event.
    out_ = nullptr;
    settingsRead_ = false;  // read again by the next Start
  }
  EndSession(exclusion);
  // Only Exit is called here, because stopping control and leaving the target belong to
  // CamStopCamCtrl above.
  if (camera) camera->Exit();
  return 0;
}

// A priority of 0 or below turns arbitration off, and so does a manager whose settings have not
// been read since the last Stop.
bool CMCamCtrlMngWnd::ArbitrationInUse() const { return settingsRead_ && settings_.priority > 0; }

// Takes the text in the first pair of brackets as the registry instance: "a[3]/b[7]" gives
// "tuvo.camera.maral[3]/a[3]/b[7]". Empty or unclosed brackets count as none, so "a[]" goes to
// instance 0.
std::string CMCamCtrlMngWnd::ExclusionTarget(const std::string& node) {
  // A node without an instance in brackets names the local registry.
  std::string instance = "0";
  const size_t open = node.find('[');
  if (open != std::string::npos) {
    const size_t close = node.find(']', open + 1);
    if (close != std::string::npos && close > open + 1) instance = node.substr(open + 1, close - open - 1);
  }
  return "tuvo.camera.maral[" + instance + "]/" + node;
}

// A speed outside the range becomes the middle one instead of the nearest limit: 10 stays 10, but
// 11 and -1 both become 5.
int32_t CMCamCtrlMngWnd::SpeedOf(int32_t given) { return given >= 0 && given <= 10 ? given : 5; }

// Does nothing on an empty optional, so callers need not check whether there was a session, and
// leaves the optional empty. The calls use a timeout of 0, so they do not wait for replies.
void CMCamCtrlMngWnd::EndSession(std::optional<TuvoClientSessionControl>& session) {
  if (!session) return;
  session->StopControl(0);
  session->ExitTarget(0);
  session->Exit();
  session.reset();
}

// Puts a new session in exclusion_ and returns the previous one, which the caller passes to
// EndSession once lock_ is released. status is kCamTargetSet when the session could not be aimed;
// no request is sent then.
std::optional<TuvoClientSessionControl> CMCamCtrlMngWnd::NewExclusion(int32_t& status) {
  status = 0;
  std::optional<TuvoClientSessionControl> old = std::move(exclusion_);
  exclusion_.reset();
  // Back to undecided: an "allow" given to the previous session no longer opens the gate.
  exclusionState_ = 0;
  exclusion_.emplace(0, 0, kMakeShared);
  exclusion_->SetClient(this, kExclusionTag);
  ++exclusionAttempts_;
  if (!AimSession(*exclusion_, address_, port_, ExclusionTarget(node_))) {
    status = kCamTargetSet;
    return old;
  }
  UtilValues values(0, kValuesTree, kMakeShared);
  PutLong(values, "level", settings_.priority);
  PutLong(values, "id", settings_.operatorId);
  PutText(values, "name", settings_.operatorName);
  PutBool(values, "observe", true);
  // The answer reaches Message; the container's thread does not wait for a
  // registry that may be down (the session connects by itself when it is up).
  exclusion_->StartControl(BaseString("control.exclusion"), values, 0);
  // The reply arrives in Message as "OK.GET" with the name "state", so the present state is
  // learned without waiting for the next REPORT.
  exclusion_->GetControl(BaseString("state"), false, 0);
  return old;
}

// Stores the target for later retries, asks for the exclusion, then aims and starts the camera
// session. started_ is set last, after the camera has accepted.
int32_t CMCamCtrlMngWnd::CamStartCamCtrl(const std::string& address, int32_t port, const std::string& node,
                                         int32_t cameraId) {
  if (started_) CamStopCamCtrl();
  // Declared before the lock guard, so on an early return it is destroyed after the guard.
  std::optional<TuvoClientSessionControl> old;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStartCamCtrl)) return 0;
  address_ = address;
  port_ = port;
  node_ = node;
  cameraId_ = cameraId;
  {
    // A new target starts with a clean schedule: the pending retry is cancelled and the next
    // refusal waits the first delay again.
    MutexLock retry(retryMutex_);
    retryDueMs_ = -1;
    retryDelay_.Succeeded();
    scheduledDelayMs_ = 0;
  }
  if (ArbitrationInUse()) {
    int32_t status = 0;
    old = NewExclusion(status);
    if (status != 0) {
      lock.Unlock();
      EndSession(old);
      return status;
    }
  }
  if (!camera_) return kCamTargetSet;
  // Ids 0 to 3 are sent as given, others as -1; an id of 4 is sent as -1.
  const int32_t id = cameraId >= 0 && cameraId <= 3 ? cameraId : -1;
  if (!AimSession(*camera_, address, port, node)) return kCamTargetSet;
  UtilValues values(0, kValuesTree, kMakeShared);
  PutLong(values, "id", id);
  // StartControl below waits for its reply, so it goes through this copy with lock_ released; the
  // registry's answer can then be handled by Message in the meantime.
  TuvoClientSessionControl camera = *camera_;
  lock.Unlock();
  EndSession(old);
  if (!camera.StartControl(BaseString("control.camera"), values, -1)) {
    camera.ExitTarget(-1);
    std::optional<TuvoClientSessionControl> exclusion;
    BaseMutexLock again(lock_);
    if (again.Lock(kTagStartCamCtrl)) {
      // Without a started camera the exclusion has no use, so its session is taken out and ended
      // too.
      exclusion = std::move(exclusion_);
      exclusion_.reset();
      again.Unlock();
    }
    EndSession(exclusion);
    return kCamStartFailed;
  }
  started_ = true;
  return 0;
}

// Returns 0 when nothing is started, which lets Stop call it unconditionally. If the camera
// refuses to stop, started_ and the exclusion session are left as they were, so the call can be
// repeated.
int32_t CMCamCtrlMngWnd::CamStopCamCtrl() {
  if (!started_) return 0;
  std::optional<TuvoClientSessionControl> exclusion;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStopCamCtrl)) return 0;
  if (camera_) {
    if (!camera_->StopControl(-1)) return kCamStopFailed;
    if (!camera_->ExitTarget(-1)) return kCamTargetExit;
  }
  exclusion = std::move(exclusion_);
  exclusion_.reset();
  exclusionState_ = 0;
  started_ = false;
  {
    MutexLock retry(retryMutex_);
    retryDueMs_ = -1;
  }
  lock.Unlock();
  EndSession(exclusion);
  return 0;
}

// The undecided state 0 holds requests back just as "busy" (2) does; only "allow" (1) opens the
// gate.
bool CMCamCtrlMngWnd::HeldBack() const { return ArbitrationInUse() && exclusionState_ != 1; }

int32_t CMCamCtrlMngWnd::CamAllStop() {
  if (HeldBack()) return 0;
  return started_ ? 0 : kCamNotStarted;
}

// The word "EXECUTE" selects ExecuteControl, another word SetControl. With wait the timeout is -1,
// otherwise 0.
int32_t CMCamCtrlMngWnd::SendRequest(const char* command, const UtilValues& values, bool wait) {
  // Held back while another operator (or nobody yet) holds the camera:
  // dropped, and 0, the busy state has been raised as EvError(10, 2).
  if (HeldBack()) return 0;
  if (!started_) return kCamNotStarted;
  if (!camera_) return kCamNotStarted;
  const std::string word = command;
  const int32_t timeout = wait ? -1 : 0;
  const bool ok = word == "EXECUTE" ? camera_->ExecuteControl(values, timeout) : camera_->SetControl(values, timeout);
  return ok ? 0 : kCamRequestFailed;
}

// The axis is the key and the move its value: "pan", "right" and speed 5 give command=trigger,
// id=-1, pan=right, speed=5. Without a speed the key is left out, as for the stop moves.
int32_t CMCamCtrlMngWnd::Trigger(const char* axis, const char* move, std::optional<int32_t> speed) {
  UtilValues values(0, kValuesTree, kMakeShared);
  PutText(values, "command", "trigger");
  PutLong(values, "id", -1);
  PutText(values, axis, move);
  if (speed) PutLong(values, "speed", *speed);
  return SendRequest("EXECUTE", values, true);
}

int32_t CMCamCtrlMngWnd::Position(int32_t number) {
  UtilValues values(0, kValuesTree, kMakeShared);
  PutText(values, "name", "position");
  PutLong(values, "num", number);
  return SendRequest("SET", values, true);
}

// The function's name becomes a key of its own: "wiper" and true give name=function, wiper=true.
int32_t CMCamCtrlMngWnd::FunctionBool(const char* name, bool on) {
  UtilValues values(0, kValuesTree, kMakeShared);
  PutText(values, "name", "function");
  PutBool(values, name, on);
  return SendRequest("SET", values, false);
}

int32_t CMCamCtrlMngWnd::FunctionText(const char* name, const std::string& text) {
  UtilValues values(0, kValuesTree, kMakeShared);
  PutText(values, "name", "function");
  PutText(values, name, text);
  return SendRequest("SET", values, false);
}

// Handles the exclusion session only; messages of the camera session are passed over. It updates
// the state under lock_ and raises the event after the release, so the output never runs with
// lock_ held by this call.
int32_t CMCamCtrlMngWnd::Message(TuvoMessage& message, int32_t tag) {
  if (tag != kExclusionTag) return kMessageNoReply;
  UtilValues values(0, kValuesTree, kMakeShared);
  message.GetValues(values);
  const std::string command = TreeText(values, "/command");
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) {
    log_.Error(kTagMessage, BaseString("Message"), BaseString("mutex lock timeout"));
    // A refusal dropped here would end the retries for good: the retry is
    // scheduled anyway, and the retry thread checks under the lock whether
    // the control still wants the camera.
    if (command == "ERROR.START") ScheduleRetry();
    return kMessageNoReply;
  }
  bool raise = false;
  if (command == "REPORT" || (command == "OK.GET" && TreeText(values, "/param/name") == "state")) {
    const std::string value = TreeText(values, "/param/value");
    if (value == "allow") exclusionState_ = 1;
    if (value == "busy") exclusionState_ = 2;
    // A REPORT passes the state on whatever its value; an answer only a known one.
    raise = command == "REPORT" || value == "allow" || value == "busy";
  } else if (command == "OK.START") {
    log_.Info(kTagMessage, BaseString("Message"), BaseString("OK.START"));
    MutexLock retry(retryMutex_);
    retryDelay_.Succeeded();
  } else if (command == "ERROR.START") {
    log_.Info(kTagMessage, BaseString("Message"), BaseString("ERROR.START"));
    // The exclusion request goes out before started_ is set, so a quick refusal may arrive while
    // started_ is still false; the session's presence covers that case.
    if (started_ || exclusion_) ScheduleRetry();
  }
  ErrorOut out = out_;
  lock.Unlock();
  if (raise && out) out(kArbitrationEventType, exclusionState_);
  return kMessageNoReply;
}

// Takes retryMutex_ only, so Message can call it with lock_ held or after failing to get it. With
// a first delay of 100 ms, a refusal at tick 1000 sets the retry for 1100, and another at 1050
// changes nothing.
void CMCamCtrlMngWnd::ScheduleRetry() {
  MutexLock retry(retryMutex_);
  if (retryDueMs_ >= 0 || workerExit_) return;  // one retry at a time
  scheduledDelayMs_ = retryDelay_.Failed();
  retryDueMs_ = Clock::TickMs() + scheduledDelayMs_;
  retryHistory_.push_back(scheduledDelayMs_);
  log_.Info(kTagRetryDelay, BaseString("ScheduleRetry"), BaseString("thread start"),
            static_cast<int32_t>(scheduledDelayMs_));
  retryWake_.notify_all();
}

// Gives the full delay that was scheduled, not the time still left of it.
int64_t CMCamCtrlMngWnd::PendingRetryDelayMs() {
  MutexLock retry(retryMutex_);
  return retryDueMs_ < 0 ? 0 : scheduledDelayMs_;
}

std::vector<int64_t> CMCamCtrlMngWnd::RetryDelays() {
  MutexLock retry(retryMutex_);
  return retryHistory_;
}

// Waits first for a retry to be scheduled, then for its tick. Both waits also end on workerExit_;
// the second ends as well when the due tick changes, and the loop then starts over.
void CMCamCtrlMngWnd::RetryLoop() {
  UniqueMutexLock retry(retryMutex_);
  for (;;) {
    Clock::WaitFor(retryWake_, retry.Native(), -1,
                   [this]() TUVO_REQUIRES(retryMutex_) { return workerExit_ || retryDueMs_ >= 0; });
    if (workerExit_) return;
    const int64_t due = retryDueMs_;
    Clock::WaitUntilTick(retryWake_, retry.Native(), due,
                         [this, due]() TUVO_REQUIRES(retryMutex_) { return workerExit_ || retryDueMs_ != due; });
    if (workerExit_) return;
    if (retryDueMs_ != due || Clock::TickMs() < due) continue;  // cancelled or moved
    // Cleared before the request is sent, because ScheduleRetry ignores a refusal while a retry is
    // pending; the answer to this retry must be able to schedule the next.
    retryDueMs_ = -1;
    // Message takes retryMutex_ while holding lock_, so the worker must let go of retryMutex_
    // before it takes lock_, or the two could block each other.
    retry.unlock();
    std::optional<TuvoClientSessionControl> old;
    {
      BaseMutexLock lock(lock_);
      // Checked again under lock_: camera control may have been stopped after the tick was
      // reached.
      if (lock.Lock(kTagRetry) && ArbitrationInUse() && started_) {
        log_.Info(kTagRetry, BaseString("ThreadCall"), BaseString("exclusion retry"));
        int32_t status = 0;
        old = NewExclusion(status);
      }
    }
    EndSession(old);
    retry.lock();
  }
}

}  // namespace tuvo::controls
