#include "services/play/play_service_object.h"

#include <vector>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/service/sessions/tuvo_server_session_stream.h"
#include "framework/session/server/tuvo_server_session_base.h"
#include "framework/session/server/reply_values.h"
#include "framework/session/server/request_values.h"
#include "services/play/play_memory_return.h"
#include "services/play/play_request_params.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/rec_folder.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play {
namespace {

enum Tag : int32_t {
  kTagInit = 1,
  kTagThread = 5,
  kTagRecv = 6,
  kTagAddSession = 7,
  kTagDeleteSession = 8,
  kTagStream = 9,
  kTagEnd = 10,
  kTagState = 11,
};

constexpr const char* kName = "PlayServiceObject";
constexpr const char* kIdleTime = "00000000000000000";
// "20000101000000000": the start of a backward search.
constexpr int64_t kYear2000 = 946684800000;

void Put(UtilValues& values, const char* path, const std::string& text) {
  values.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

int32_t Fail(UtilValues& values, const std::string& command) {
  Put(values, "/command", "ERROR." + command);
  return kMessageReplyError;
}

// The reply's values in place of the request's.
UtilValues Reply(TuvoMessage& message, const char* interfaceName, const std::string& command) {
  return ReplyValues(message, interfaceName, command);
}

const char* StatusText(int32_t state) {
  switch (state) {
    case PlayServiceObject::kPlay:
      return "play";
    case PlayServiceObject::kPause:
      return "pause";
    case PlayServiceObject::kSnapshot:
      return "snapshot";
    default:
      return "idle";
  }
}

PlayServiceObject::Options FromManager(int32_t id, bool& ok) {
  PlayServiceObject::Options options;
  ok = true;
  if (id <= 0) return options;
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  if (!active.IsValid()) {
    ok = false;
    return options;
  }
  // Without "/dataDir" the recorder's default folder: the two services
  // meet there unless both are configured otherwise.
  options.dataDir = TextValue(active, "/dataDir").value_or("");
  if (options.dataDir.empty()) options.dataDir = rec::DefaultRecDir();
  return options;
}

}  // namespace

PlayServiceObject::PlayServiceObject(int32_t id) : PlayServiceObject(id, Options{}) {}

PlayServiceObject::PlayServiceObject(int32_t id, const Options& given)
    : TuvoServiceObject(ImplementationRole{}),
      id_(id),
      releaseOnLeave_(given.releaseOnLeave),
      playClock_(Clock::TickMs()),
      startPosition_(rec::RecNow()),
      pausePosition_(startPosition_),
      snapshotPosition_(startPosition_),
      lastTimeReportTick_(playClock_),
      lastReportedPosition_(startPosition_),
      lastSentPosition_(startPosition_),
      thread_(this, kName, id > 0 && given.ownThreads) {
  log_.SetName(kName);
  if (id <= 0) return;  // the prototype stays inert
  bool ok = true;
  Options options = given;
  // The factory's form learns its folder from the manager.
  if (given.dataDir.empty() && given.ownThreads) options = FromManager(id, ok);
  loader_ = std::make_unique<PlayFileLoader>(given.ownThreads);
  if (!ok) {
    log_.Error(kTagInit, BaseString("GetActivePropertyInstance"), BaseString("error"));
    return;
  }
  loader_->SetDataDir(options.dataDir);
  if (thread_.Runs()) {
    thread_->SetPriority(-1);
    thread_->Start(0, true, kTickMs, kTickMs);
  }
}

PlayServiceObject::~PlayServiceObject() {
  thread_.End();
  BaseMutexLock lock(lock_);
  LockOrReport(lock, lock_, log_, kTagEnd);
  streams_.clear();
  control_ = nullptr;
  lock.Unlock();
  loader_.reset();  // ends the loader's thread and frees the frames
  // Back to the system, not only to the allocator, which kept the frame
  // stores of a burst of clients for good.
  ReturnSequencerMemory();
}

int32_t PlayServiceObject::GetState() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagState)) return -1;
  return state_;
}

int64_t PlayServiceObject::GetPlayTime() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagState)) return 0;
  return PlayTime(Clock::TickMs());
}

int64_t PlayServiceObject::PlayTime(int64_t nowTick) const {
  if (state_ == kPause) return pausePosition_;
  // A step or seek stands still until its picture goes: a clock running on
  // meanwhile would tell a slow load as a position far past the pictures
  // still to come (and a stepping client would stop early).
  if (state_ == kSnapshot) return snapshotPosition_;
  int64_t elapsed = nowTick - playClock_;
  if (speed_ >= 1 && speed_ <= 8) {
    elapsed *= speed_;
  } else if (speed_ <= -1 && speed_ >= -8) {
    elapsed /= -speed_;
  }
  return forward_ ? startPosition_ + elapsed : startPosition_ - elapsed;
}

bool PlayServiceObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagAddSession)) {
    return false;
  }
  const std::string name = interfaceName.Str();
  if (name == kControlInterface) {
    log_.Debug(kTagAddSession, BaseString("control session num at addsession"), BaseString("add control"), number);
    control_ = &session;
    controlNumber_ = number;
    controlLeft_ = false;

    if (loader_) loader_->Start();
    return true;
  }
  PlaySessionInfo::Kind kind;
  if (name == kVideoInterface) {
    kind = PlaySessionInfo::kVideo;
  } else if (name == kAudioInterface) {
    kind = PlaySessionInfo::kAudio;
  } else {
    log_.Error(kTagAddSession, BaseString("invalid stream session name"), interfaceName, number);
    return false;
  }
  if (streams_.count(number) != 0) {
    log_.Error(kTagAddSession, BaseString(""), BaseString("playSessionInfo map insert error"), number);
    return false;
  }
  log_.Debug(kTagAddSession, BaseString("stream session num at addsession"), interfaceName, number);
  StreamSession& stream = streams_[number];
  stream.session = &session;
  // Until its first frame a NO DATA tells the moment the session came.
  stream.info = std::make_unique<PlaySessionInfo>(kind, Clock::TickMs(), rec::RecNow());
  return true;
}

bool PlayServiceObject::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!LockToLeaveOrReport(lock, lock_, log_, kTagDeleteSession)) {
    return false;
  }
  if (control_ != nullptr && number == controlNumber_) {
    control_ = nullptr;
    controlNumber_ = -1;
    controlLeft_ = true;
    lock.Unlock();
    // The client is gone (STOP, a dropped connection or the idle check): so
    // is its sequencer, with its threads and frames.

    if (releaseOnLeave_) TuvoServiceObjectManager(0).ReleaseServiceObject(id_);

    return true;
  }
  return streams_.erase(number) == 1;
}

bool PlayServiceObject::ClientHasLeft() {
  TuvoTransportSocket socket;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagDeleteSession)) return false;
    if (controlLeft_) return true;
    auto* server = dynamic_cast<TuvoServerSessionBase*>(control_);

    if (server == nullptr) return false;
    TuvoTransportSocket shared = server->GetSocket();
    socket.Share(shared);  // a shared handle (assignment would copy the transport)
  }
  // Probed outside the lock: the transport's threads deliver into this object.
  return !socket.HasImplementation() || socket.PeerHasClosed();
}

bool PlayServiceObject::Stop() {
  if (thread_.Runs()) thread_->Suspend();
  BaseMutexLock lock(lock_);
  if (lock.Lock(kTagEnd)) {
    if (loader_) loader_->SetPlayAt(PlayTime(Clock::TickMs()), forward_, 0);
    lock.Unlock();
  }
  if (loader_) loader_->Suspend();
  return true;
}

int32_t PlayServiceObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagRecv)) {
    return Fail(values, command);
  }
  const std::string interfaceName = TextValue(values, "/interface").value_or("");
  if (!loader_) return Fail(values, command);
  if (interfaceName == kControlInterface) {
    const std::optional<int32_t> session = ParamLong(values, "/header/session");
    const int32_t result = RecvControl(message, values, command);
    if (result != kMessageReply || command != "SET") return result;
    return ServeNow(message, session.value_or(-1));
  }
  if (interfaceName == kVideoInterface || interfaceName == kAudioInterface) return RecvStream(message, values, command);
  return Fail(values, command);
}

int32_t PlayServiceObject::RecvControl(TuvoMessage& message, UtilValues& values, const std::string& command) {
  if (command == "START") {
    UtilValues reply = Reply(message, kControlInterface, command);
    reply.PutValue(PathText("/param/id"), UtilTypedValue(id_, 0, kMakeOwning));
    return kMessageReply;
  }
  if (command == "STOP") {
    const int64_t now = Clock::TickMs();
    const int64_t position = PlayTime(now);
    loader_->SetPlayAt(position, forward_, 0);
    pausePosition_ = position;
    state_ = kPause;
    Reply(message, kControlInterface, command);
    return kMessageReply;
  }
  if (command == "GET") return GetCommand(message, values);
  if (command == "SET") {
    if (!SetCommand(values)) return Fail(values, command);
    Reply(message, kControlInterface, command);
    return kMessageReply;
  }
  return Fail(values, command);
}

int32_t PlayServiceObject::GetCommand(TuvoMessage& message, UtilValues& values) {
  const std::string name = TextValue(values, "/param/name").value_or("");
  const bool observe = ParamBool(values, "/param/observe").value_or(false);
  std::string value;
  if (name == "time") {
    observeTime_ = observe;
    value = state_ == kIdle ? kIdleTime : rec::TimeText(PlayTime(Clock::TickMs()));
  } else if (name == "status") {
    observeStatus_ = observe;
    value = StatusText(state_);
  } else {
    return Fail(values, "GET");
  }
  UtilValues reply = Reply(message, kControlInterface, "GET");
  Put(reply, "/param/name", name);
  Put(reply, "/param/value", value);
  return kMessageReply;
}

bool PlayServiceObject::SetDirection(const std::string& text) {
  if (text == "forward") {
    directionChanged_ = !forward_;
    forward_ = true;
    return true;
  }
  if (text == "backward") {
    directionChanged_ = forward_;
    forward_ = false;
    return true;
  }
  return false;
}

bool PlayServiceObject::TakeDirectionChanged() {
  const bool changed = directionChanged_;
  directionChanged_ = false;
  return changed;
}

void PlayServiceObject::MovedTo(int64_t position) {
  // The picture shown last belongs to the time before a seek or skip: a
  // step after one that found nothing (a gap) goes on from where it went.
  lastSentPosition_ = position;
}

void PlayServiceObject::Anchor(int64_t position, int32_t speed) { loader_->SetPlayAt(position, forward_, speed); }

int32_t PlayServiceObject::LoaderSpeed() const {
  // Speed 0 plays at normal rate, as the position counts it; to the loader
  // 0 means standing still and it would stop reading ahead.
  return speed_ == 0 ? 1 : speed_;
}

int32_t PlayServiceObject::RecvStream(TuvoMessage& message, UtilValues& values, const std::string& command) {
  const std::optional<int32_t> number = ParamLong(values, "/header/session");
  const auto found = number ? streams_.find(*number) : streams_.end();
  if (found == streams_.end()) {
    log_.Error(kTagStream, BaseString("sessionInfo not found"), BaseString(" session num"), number.value_or(-1));
    return Fail(values, command);
  }
  PlaySessionInfo& info = *found->second.info;
  const char* interfaceName = info.GetKind() == PlaySessionInfo::kVideo ? kVideoInterface : kAudioInterface;
  if (command == "START") {
    log_.Debug(kTagStream, BaseString("START"), BaseString("session num"), *number);
    if (info.GetKind() == PlaySessionInfo::kVideo) {
      // Without a rate, one picture a second; a rate out of range keeps the former one.
      info.SetRate(ParamLong(values, "/param/rate").value_or(-1));
    } else {
      info.SetRate(1);
    }
    const std::string node = TextValue(values, "/param/node").value_or("");
    const size_t slash = node.find('/');
    info.SetNode(slash == std::string::npos ? std::string() : node.substr(slash + 1));
    loader_->AddNode(info.GetNode());
    Reply(message, interfaceName, command);
    return kMessageReply;
  }
  if (command == "STOP") {
    info.SetRate(0);
    // Another session of the client may show the same node.
    bool shared = false;
    for (const auto& [other, stream] : streams_) {
      if (other != *number && stream.info->GetNode() == info.GetNode()) shared = true;
    }
    if (!shared) loader_->DeleteNode(info.GetNode());
    Reply(message, interfaceName, command);
    return kMessageReply;
  }
  return Fail(values, command);
}

void PlayServiceObject::SetState(State state, int64_t nowTick) {
  if (state == kSnapshot) snapshotSince_ = nowTick;
  if (state == state_) return;
  state_ = state;
  if (observeStatus_) statusChanged_ = true;
  if (state == kPlay || state == kSnapshot) {
    for (auto& [number, stream] : streams_) stream.info->SetLastCheckTime(nowTick);
  }
}

void PlayServiceObject::SendReport(const char* name, const std::string& value) {
  if (control_ == nullptr) return;
  TuvoMessage report(0, 0, kMakeShared);
  report.SetType(kMessageDevice);
  UtilValues values = report.GetValues();
  Put(values, "/command", "REPORT");
  Put(values, "/interface", kControlInterface);
  Put(values, "/param/name", name);
  Put(values, "/param/value", value);
  control_->Send(report);
}

void PlayServiceObject::ReportStatus() {
  if (!statusChanged_) return;
  SendReport("status", StatusText(state_));
  statusChanged_ = false;
}

void PlayServiceObject::ReportTime(int64_t nowTick) {
  if (nowTick - lastTimeReportTick_ <= kTimeReportMs) return;
  const int64_t position = PlayTime(nowTick);
  if (position == lastReportedPosition_) return;
  SendReport("time", rec::TimeText(position));
  lastTimeReportTick_ = nowTick;
  lastReportedPosition_ = position;
}

bool PlayServiceObject::SendData(StreamSession& stream, TuvoMessage& message) {
  UtilValues values = message.GetValues();
  PlaySessionInfo& info = *stream.info;
  if (!info.IsCameraKnown() && info.GetKind() == PlaySessionInfo::kVideo) {
    info.SetCameraName(TextValue(values, "/param/camera").value_or(""));
  }
  if (!stream.session->Send(message)) return false;
  // The stream session thins pictures by the client's load ratio and after
  // a failed send, answering true for a thinned one: asked, it tells.
  auto* server = dynamic_cast<TuvoServerSessionStream*>(stream.session);
  return server == nullptr || message.GetType() != kMessageJpeg || !server->LastPictureLeftOut();
}

void PlayServiceObject::SendNoData(StreamSession& stream) {
  TuvoMessage blank(0, 0, kMakeShared);
  blank.SetType(kMessageDevice);
  UtilValues values = blank.GetValues();
  Put(values, "/command", "DATA");
  Put(values, "/interface", kVideoInterface);
  Put(values, "/param/time", rec::TimeText(stream.info->GetLastDataTime()));
  values.PutValue(PathText("/param/blank"), UtilTypedValue(true, 0, kMakeOwning));
  Put(values, "/param/camera", stream.info->GetCameraName());
  Put(values, "/param/error", "NO DATA");
  stream.session->Send(blank);
}

void PlayServiceObject::PlayTick(int64_t nowTick) {
  const int64_t position = PlayTime(nowTick);
  const int64_t from = forward_ ? position - kWindowBehindMs : position - kWindowAheadMs;
  const int64_t to = forward_ ? position + kWindowAheadMs : position + kWindowBehindMs;
  for (auto& [number, stream] : streams_) {
    PlaySessionInfo& info = *stream.info;
    const bool video = info.GetKind() == PlaySessionInfo::kVideo;
    // Sound plays only at normal speed forward.
    if (!video && !(speed_ == 1 && forward_)) continue;
    int64_t frameTime = 0;
    // The latest frame of the window forward, the earliest backward: the
    // one nearest the position in the direction of play.
    if (loader_->GetFirst(info.GetNode(), from, to, !forward_, frameTime) == kPlayOk) {
      if (!info.CheckSend(nowTick, frameTime, log_.GetLevel() >= kLogDebug ? &log_ : nullptr)) continue;
      TuvoMessage message;
      if (loader_->GetData(info.GetNode(), frameTime, message) != kPlayOk) continue;
      UtilValues values = message.GetValues();
      Put(values, "/param/time", rec::TimeText(frameTime));
      if (video) message.SetType(kMessageJpeg);
      const bool taken = SendData(stream, message);
      info.SetLastCheckTime(nowTick);
      info.SetLastDataTime(frameTime);
      // Steps go on from the last picture shown; sound, sent up to the
      // position itself, would put them past pictures left out by pacing,
      // and a picture the connection did not take (its sending failing
      // while the client is held up) never reached the screen.
      if (video && taken) lastSentPosition_ = frameTime;
    } else if (video && info.IsBlankDue(nowTick)) {
      SendNoData(stream);
      info.SetLastCheckTime(nowTick);
    }
  }
}

void PlayServiceObject::SnapshotTick(int64_t nowTick) {
  int64_t best = forward_ ? rec::RecNow() : kYear2000;
  // Each taking part's nearest frame, made into its message once: the
  // search and the send see the same frame, and a step costs one copy of
  // the picture, not two.
  struct Nearest {
    StreamSession* stream = nullptr;
    int64_t time = 0;
    TuvoMessage message;
  };
  std::vector<Nearest> nearest;
  nearest.reserve(streams_.size());
  for (auto& [number, stream] : streams_) {
    if (stream.info->GetKind() != PlaySessionInfo::kVideo && !sendG711ByStep_) continue;
    Nearest& found = nearest.emplace_back();
    found.stream = &stream;
    if (loader_->GetSecond(stream.info->GetNode(), snapshotPosition_, kStepSpanMs, forward_, found.time,
                           found.message) != kPlayOk) {
      nearest.pop_back();
      continue;
    }
    if (forward_ ? found.time < best : best < found.time) best = found.time;
  }
  if (!nearest.empty()) {
    // Only the frames at exactly the nearest time go: one picture per
    // camera that has one at that instant.
    for (Nearest& found : nearest) {
      if (found.time != best) continue;
      UtilValues values = found.message.GetValues();
      Put(values, "/param/time", rec::TimeText(best));
      SendData(*found.stream, found.message);
      found.stream->info->SetLastCheckTime(nowTick);
      found.stream->info->SetLastDataTime(best);
    }
    pausePosition_ = best;
    lastSentPosition_ = best;
  } else {
    // Nothing yet where the loader has not read the window: a move made
    // before its files are in would jump over their pictures. Wait for it
    // (a while only: a span may never come in).
    int64_t loadedFrom = 0, loadedTo = 0;
    loader_->GetBufferedSpan(loadedFrom, loadedTo);
    const bool loaded = forward_ ? loadedFrom <= snapshotPosition_ && snapshotPosition_ + kStepSpanMs <= loadedTo
                                 : loadedFrom <= snapshotPosition_ - kStepSpanMs && snapshotPosition_ < loadedTo;
    if (!loaded && nowTick - snapshotSince_ < kSnapshotLoadWaitMs) return;
    pausePosition_ = snapshotPosition_ + (forward_ ? kStepSpanMs : -kStepSpanMs);
  }
  Anchor(pausePosition_, 0);
  SetState(kPause, nowTick);
  sendG711ByStep_ = false;
}

int32_t PlayServiceObject::ServeNow(TuvoMessage& reply, int32_t session) {
  // Without a worker the caller makes the ticks itself; a request for
  // another connection's control goes back the ordinary way.
  if (!thread_.Runs() || (state_ != kPlay && state_ != kSnapshot)) return kMessageReply;
  if (control_ == nullptr || session != controlNumber_) return kMessageReply;
  // The answer goes out first, so a REPORT of the move still follows it
  // on the control connection, as when the tick came later; the move is
  // made here, on the request's thread (waking the worker for it cost a
  // hand-off between threads per picture).
  control_->Send(reply);
  Tick(Clock::TickMs());
  return kMessageNoReply;
}

void PlayServiceObject::Tick(int64_t now) {
  if (state_ == kPlay) {
    PlayTick(now);
  } else {
    SnapshotTick(now);
  }
  if (observeStatus_) ReportStatus();
  if (observeTime_) ReportTime(now);
}

bool PlayServiceObject::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagThread)) {
    return false;
  }
  if (!loader_ || state_ == kIdle || state_ == kPause) return true;
  Tick(Clock::TickMs());
  return true;
}

}  // namespace tuvo::play
