#include "services/export/export_service_object.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "framework/session/server/reply_values.h"
#include "framework/session/server/request_values.h"
#include "services/export/avi/avi_file_writer.h"
#include "services/export/avi/jpeg_picture_size.h"
#include "services/export/export_file_place.h"
#include "services/export/export_request.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::exportavi {
namespace {

constexpr const char* kName = "ExportAviServiceObject";
constexpr const char* kNoFrame = "/string/service/export/noFrame";
constexpr const char* kSizeOver = "/string/service/export/sizeOver";
constexpr const char* kExportError = "/string/service/export/exoprtError";
constexpr int32_t kEventNoPoint = 4;
constexpr int32_t kReportLoopMs = 2000;
// Items queued while the deliveries step on by themselves before the worker
// is woken to count or write them.
constexpr size_t kWakeForItems = 8;
// Later moments seen before the items of a moment are written.
constexpr int kHeldMoments = 2;
constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;
// Bytes a picture or a sound block costs beyond its payload: chunk header,
// padding and index entry.
constexpr int64_t kChunkOverhead = 8 + 1 + 16;
constexpr int64_t kHeaderBytes = 4096;
constexpr int64_t kAudioBlock = 512;
constexpr int32_t kFirstRate = 1;
constexpr int32_t kFirstPeriod = 60;
// The file's format: a picture size clients have always found there, and
// room for an uncompressed picture in the suggested buffer.
constexpr uint32_t kPictureSize = 256000;
constexpr uint32_t kScaleOfOnePicture = 100;

// The 17-digit text of a recording time (local standard time) in the PC's
// local time, daylight saving included: the file name's form.
std::string LocalTimeText(int64_t lstMs) {
  BaseTime time(0, 0, kMakeOwning);
  if (time.SetString(BaseString(rec::TimeText(lstMs)), kTimeLocalStandard) != 0) return rec::TimeText(lstMs);
  return time.GetString(kTimeLocal).Str();
}

enum Tag : int32_t { kTagRecv = 6, kTagWorker = 5, kTagDeliver = 7 };

void Put(UtilValues& values, const char* path, const std::string& text) {
  values.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

void PutLong(UtilValues& values, const char* path, int32_t value) {
  values.PutValue(PathText(path), UtilTypedValue(value, 0, kMakeOwning));
}

UtilValues Reply(TuvoMessage& message, const std::string& command, bool ok) {
  return ReplyValues(message, ExportServiceObject::kInterface, command, ok);
}

template <typename List>
UtilValues Parameters(const List& list) {
  UtilValues values(0, kValuesTree, kMakeShared);
  for (const auto& [name, value] : list) {
    values.PutValue(PathText(("/" + std::string(name)).c_str()), UtilTypedValue(value.c_str(), 0, kMakeOwning));
  }
  return values;
}

}  // namespace

struct ExportJob {
  std::string madeFolder;  // the outermost folder made for this export ("" none)
  std::string playService = "tuvo.play";
  int32_t playInstance = 0;
  std::string startText, endText;
  int64_t start = 0, end = 0;
  std::string folder, prefix;
  bool audio[ExportServiceObject::kAudioChannels] = {};
  bool anyAudio = false;
  // Counting.
  int32_t width = kDefaultWidth, height = kDefaultHeight;
  int64_t frames = 0;
  int64_t firstFrame = -1, lastFrame = -1;
  int64_t estimate = kHeaderBytes;
  // The last ten spacings of the counted pictures (1000 ms until known) and
  // the smallest average they had: how fast the writing pass steps.
  std::array<int64_t, 10> framePeriods{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  size_t periodIndex = 0;
  int64_t framePeriodMin = 1000;
  int32_t failures = 0;
  bool sizeOver = false;
  ExportFile file;
  std::string error;        // the failure's event text, told after the cleanup
  std::string errorReason;  // what caused it, in a record of its own
};

struct ExportSessions {
  // Deliveries of one client session, handed to the export object.
  class Receiver final : public UtilLockedObject {
   public:
    Receiver(ExportServiceObject& owner, int32_t client) : owner_(owner), client_(client) {}
    int32_t Message(TuvoMessage& message, int32_t /*value*/) override {
      owner_.Deliver(message, client_);
      return kMessageNoReply;
    }

   private:
    ExportServiceObject& owner_;
    const int32_t client_;
  };

  // First, so that they outlive the sessions that deliver to them.
  std::vector<std::unique_ptr<Receiver>> receivers;
  TuvoClientSessionControl control{0, 0, kMakeShared};
  TuvoClientSessionStream video{0, 0, kMakeShared};
  TuvoClientSessionStream audio[ExportServiceObject::kAudioChannels] = {
      {0, 0, kMakeShared}, {0, 0, kMakeShared}, {0, 0, kMakeShared}};
  int32_t sequencer = -1;
};

ExportServiceObject::ExportServiceObject(int32_t id) : ExportServiceObject(id, ExportSettings{}) {
  if (id <= 0) return;
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  settings_ = ReadExportSettings(active, UtilSystemInfo(0).GetDataPath().Str());
}

ExportServiceObject::ExportServiceObject(int32_t id, const ExportSettings& settings)
    : TuvoServiceObject(ImplementationRole{}), id_(id), settings_(settings) {
  log_.SetName(kName);
  if (id <= 0) return;
  if (settings_.roots.empty()) settings_.roots.push_back(UtilSystemInfo(0).GetDataPath().Str() + "avi");
  worker_ = std::thread([this] { WorkerLoop(); });
}

ExportServiceObject::~ExportServiceObject() {
  {
    MutexLock guard(lock_);
    quit_ = cancel_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (pendingSessions_) EndSessions(*pendingSessions_);
}

bool ExportServiceObject::Start() {
  if (id_ <= 0) {
    log_.Error(0, BaseString(""), BaseString("property id error"));
    return false;
  }
  return true;
}

bool ExportServiceObject::IsExporting() {
  MutexLock guard(lock_);
  return phase_ == Phase::kStarting || phase_ == Phase::kExporting;
}

bool ExportServiceObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& /*interfaceName*/) {
  return sessions_.Add(number, session);
}

bool ExportServiceObject::DeleteSession(int32_t number) {
  {
    MutexLock guard(lock_);
    reportTo_.erase(number);
  }
  return sessions_.Delete(number);
}

int32_t ExportServiceObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  const int32_t session = LongValue(values, "/header/session").value_or(-1);
  if (id_ <= 0) {
    Reply(message, command, false);
    return kMessageReplyError;
  }
  if (command == "START") {
    MutexLock guard(lock_);
    if (phase_ == Phase::kOff || phase_ == Phase::kReportLoop) ++exportCounter_;
    UtilValues reply = Reply(message, command, true);
    if (exportCounter_ > 0) PutLong(reply, "/param/id", exportCounter_);
    return kMessageReply;
  }
  if (command == "STOP") {
    Reply(message, command, true);
    return kMessageReply;
  }
  if (command == "EXECUTE") return Execute(message, values, session);
  if (command == "GET") return GetRate(message, values, session);
  log_.Error(kTagRecv, BaseString(command), BaseString("undefined command Error"));
  Reply(message, command, false);
  return kMessageReplyError;
}

int32_t ExportServiceObject::GetRate(TuvoMessage& message, UtilValues& values, int32_t session) {
  const std::optional<std::string> name = TextValue(values, "/param/name");
  if (!name) {
    log_.Error(kTagRecv, BaseString("GET"), BaseString("get param error"));
    Reply(message, "GET", false);
    return kMessageReplyError;
  }
  if (*name != "rate" && *name != "period") {
    log_.Error(kTagRecv, BaseString(*name), BaseString("undefined command Error"));
    Reply(message, "GET", false);
    return kMessageReplyError;
  }
  const bool observe = ExportFlag(values, "/param/observe").value_or(false);
  int32_t value = 0;
  {
    MutexLock guard(lock_);
    value = *name == "rate" ? rate_ : period_;
    if (observe) {
      progress_ = true;
      reportTo_.insert(session);
      if (phase_ == Phase::kOff) phase_ = Phase::kReportLoop;
    }
  }
  wake_.notify_all();
  UtilValues reply = Reply(message, "GET", true);
  Put(reply, "/param/name", *name);
  PutLong(reply, "/param/value", value);
  return kMessageReply;
}

int32_t ExportServiceObject::Execute(TuvoMessage& message, UtilValues& values, int32_t session) {
  const std::optional<std::string> what = TextValue(values, "/param/command");
  if (!what) {
    log_.Error(kTagRecv, BaseString("EXECUTE"), BaseString("get param error"));
    Reply(message, "EXECUTE", false);
    return kMessageReplyError;
  }
  if (*what == "cancel") {
    bool refused = false;
    {
      // Only a running export is cancelled: a mark left while idle would
      // silently swallow the next export. And only by the session that
      // started it: any other client could end someone else's export.
      MutexLock guard(lock_);
      if (phase_ == Phase::kStarting || phase_ == Phase::kExporting) {
        refused = session != owner_;
        if (!refused) cancel_ = true;
      }
    }
    if (refused) {
      log_.Warn(kTagRecv, BaseString("EXECUTE"), BaseString("cancel refused: the export is another session's"),
                session);
      Reply(message, "EXECUTE", false);
      return kMessageReplyError;
    }
    wake_.notify_all();
    Reply(message, "EXECUTE", true);
    return kMessageReply;
  }
  if (*what != "export") {
    Reply(message, "EXECUTE", true);
    return kMessageReply;
  }
  const auto refuse = [&](const char* why) {
    log_.Error(kTagRecv, BaseString("EXECUTE"), BaseString(why));
    Reply(message, "EXECUTE", false);
    return kMessageReplyError;
  };
  std::string why;
  const std::optional<ExportRequest> request = ParseExportRequest(values, why);
  if (!request) return refuse(why.c_str());
  auto job = std::make_unique<ExportJob>();
  job->start = request->start;
  job->end = request->end;
  {
    MutexLock guard(lock_);
    if (phase_ != Phase::kOff && phase_ != Phase::kReportLoop) return refuse("export running");
    phase_ = Phase::kStarting;
    owner_ = session;
    // A new export starts without an old cancel.
    cancel_ = false;
    inbox_.clear();
  }
  const auto fail = [&](const char* why) {
    {
      MutexLock guard(lock_);
      phase_ = Phase::kOff;
    }
    RemoveEmptyFolders(job->folder, job->madeFolder);  // made for an export that does not run
    return refuse(why);
  };
  // Exports need no login: what they may leave below the roots is bounded
  // (the program setting "exportSpaceMiB"), or any client could fill the
  // data folder's volume.
  const int64_t space = int64_t{UtilSystemInfo(0).GetRegValue(kExportSpaceSetting, kDefaultExportSpaceMiB, 1,
                                                               kMaxExportSpaceMiB)} << 20;
  if (BytesBelowRoots(settings_.roots) >= static_cast<uint64_t>(space)) {
    log_.Warn(kTagRecv, BaseString("EXECUTE"), BaseString("export space full"), static_cast<int32_t>(space >> 20));
    return fail("export space full");
  }
  const std::optional<std::string> folder = ResolveExportFolder(request->path, settings_.roots, why, &job->madeFolder);
  log_.Debug(kTagRecv, BaseString("path="), BaseString(folder.value_or(request->path)));
  if (!folder) {
    log_.Error(kTagRecv, BaseString(request->path), BaseString(why));
    return fail("path refused");
  }
  job->folder = *folder;
  job->prefix = request->prefix;
  job->startText = request->startText;
  job->endText = request->endText;
  job->playInstance = settings_.playInstance >= 0 ? settings_.playInstance : request->instance;
  const std::string play = job->playService + "[" + std::to_string(job->playInstance) + "]/";
  for (int i = 0; i < kAudioChannels; ++i) job->audio[i] = !request->audioNodes[i].empty();
  job->anyAudio = request->AnyAudio();

  auto sessions = std::make_unique<ExportSessions>();
  const BaseString none("");
  const int32_t wait = settings_.requestTimeoutMs;
  const auto aim = [&](auto& client, const std::string& node) {
    client.SetTargetNode(BaseString(job->playService), job->playInstance, BaseString(play + node), none, none, 0, -1);
  };
  sessions->control.SetTimeout(wait);
  aim(sessions->control, "sequencer");
  if (!sessions->control.StartControl(BaseString("control.play"), false, wait)) {
    EndSessions(*sessions);
    return fail("StartControl() Error");
  }
  sessions->sequencer = sessions->control.GetId(wait);
  if (sessions->sequencer <= 0) {
    EndSessions(*sessions);
    return fail("GetControl(sequencerId) Error");
  }
  UtilValues streamParameters = Parameters(std::vector<std::pair<const char*, std::string>>{});
  streamParameters.PutValue(PathText("/realTime"), UtilTypedValue(false, 0, kMakeOwning));
  sessions->receivers.push_back(std::make_unique<ExportSessions::Receiver>(*this, 1));
  sessions->video.SetClient(sessions->receivers.back().get(), 1);
  // Deliver takes lock_ only to queue the picture, and no holder of lock_
  // calls a session (EndSessions, the requests and the sessions' end all run
  // without it): the pictures may come on the reading thread.
  sessions->video.SetClientOnReadingThread(true);
  aim(sessions->video, request->liveNode);
  bool started =
      sessions->video.StartVideoStream(BaseString("stream.video.jpeg"), 30, sessions->sequencer, streamParameters);
  for (int i = 0; i < kAudioChannels && started; ++i) {
    if (!job->audio[i]) continue;
    sessions->receivers.push_back(std::make_unique<ExportSessions::Receiver>(*this, 2 + i));
    sessions->audio[i].SetClient(sessions->receivers.back().get(), 2 + i);
    sessions->audio[i].SetClientOnReadingThread(true);
    // The same playback instance serves every node of the export.
    aim(sessions->audio[i], request->audioNodes[i]);
    started = sessions->audio[i].StartAudioStream(BaseString("stream.audio.g711.out"), sessions->sequencer, false,
                                                  8000, streamParameters);
  }
  if (!started) {
    EndSessions(*sessions);
    return fail("StartStream() Error");
  }
  if (request->progress) {
    log_.Debug(kTagRecv, BaseString("m_reportMap set to 1"), BaseString(""), session);
    MutexLock guard(lock_);
    reportTo_.insert(session);
  }
  {
    MutexLock guard(lock_);
    progress_ = progress_ || request->progress;
    // What the client shows until the first picture is counted.
    rate_ = kFirstRate;
    period_ = kFirstPeriod;
    pendingJob_ = std::move(job);
    pendingSessions_ = std::move(sessions);
  }
  wake_.notify_all();
  Reply(message, "EXECUTE", true);
  return kMessageReply;
}

void ExportServiceObject::Deliver(TuvoMessage& message, int32_t client) {
  UtilValues values = message.GetValues();
  if (CommandOf(values) != "DATA" || client < 1 || client > 1 + kAudioChannels) return;
  Item item;
  item.client = client;
  item.payload = message.GetData();
  if (item.Size() == 0) return;  // NO DATA, or a session's error notice
  const std::optional<std::string> time = TextValue(values, "/param/time");
  if (!time || !rec::ParseTimeText(*time, item.time)) {
    log_.Error(kTagDeliver, BaseString("DATA"), BaseString("no time"), client);
    return;
  }
  std::optional<uint64_t> step;
  bool wake = false;
  {
    MutexLock guard(lock_);
    if (phase_ != Phase::kExporting) return;
    if (autoStep_ && !cancel_ && !quit_ && item.time > autoStep_->lastMoment && item.time <= autoStep_->until &&
        (client == 1 || !autoStep_->videoOnly)) {
      autoStep_->lastMoment = item.time;
      step = autoStep_->generation;
    }
    inbox_.push_back(std::move(item));
    // While the deliveries step on by themselves the worker is woken for
    // a batch of items, not for each: every wake costs the steps' threads
    // a share of the machine.
    wake = !step || inbox_.size() >= kWakeForItems;
    inboxReady_ = inboxReady_ || wake;
  }
  // The next step goes out before the worker is woken: its wake is not in
  // the way of the request.
  if (step) StepFromDelivery(*step);
  if (wake) wake_.notify_all();
}

void ExportServiceObject::StartAutoStep(ExportSessions& sessions,
                                        std::vector<std::pair<const char*, std::string>> values, int64_t until,
                                        bool videoOnly, int64_t after) {
  MutexLock guard(lock_);
  autoStep_.emplace();
  autoStep_->sessions = &sessions;
  autoStep_->values = std::move(values);
  autoStep_->until = until;
  autoStep_->videoOnly = videoOnly;
  autoStep_->lastMoment = after;
  autoStep_->generation = ++autoStepGeneration_;
}

void ExportServiceObject::StopAutoStep() {
  MutexLock steps(stepLock_);
  MutexLock guard(lock_);
  autoStep_.reset();
}

void ExportServiceObject::StepFromDelivery(uint64_t generation) {
  MutexLock steps(stepLock_);
  ExportSessions* sessions = nullptr;
  std::vector<std::pair<const char*, std::string>> values;
  {
    MutexLock guard(lock_);
    if (!autoStep_ || autoStep_->generation != generation || cancel_ || quit_) return;
    sessions = autoStep_->sessions;
    values = autoStep_->values;
  }
  // A step that fails is repeated by the worker when its wait runs out.
  sessions->control.SetControl(Parameters(values), settings_.requestTimeoutMs);
}

bool ExportServiceObject::RepeatStep(ExportJob& job, ExportSessions& sessions,
                                     std::initializer_list<std::pair<const char*, std::string>> values) {
  MutexLock steps(stepLock_);
  {
    MutexLock guard(lock_);
    if (!inbox_.empty()) return true;
  }
  return Request(job, sessions, values);
}

void ExportServiceObject::WorkerLoop() {
  UniqueMutexLock guard(lock_);
  while (!quit_) {
    if (pendingJob_) {
      std::unique_ptr<ExportJob> job = std::move(pendingJob_);
      std::unique_ptr<ExportSessions> sessions = std::move(pendingSessions_);
      phase_ = Phase::kExporting;
      guard.unlock();
      RunExport(*job, *sessions);
      const std::string error = job->error;
      // Ended outside the lock: a session's last delivery may be waiting for it.
      sessions.reset();
      job.reset();
      guard.lock();
      inbox_.clear();
      cancel_ = false;
      phase_ = Phase::kOff;
      // The last REPORT only once the next export would be taken; after a
      // written file it follows the one of the last picture.
      const bool report = progress_;
      rate_ = 100;
      period_ = 0;
      if (report) {
        guard.unlock();
        SendReport(100, 0, error);
        guard.lock();
      }
      continue;
    }
    if (phase_ == Phase::kReportLoop) {
      guard.unlock();
      SendReport(0, 0);
      guard.lock();
      wake_.wait_for(guard.Native(), std::chrono::milliseconds(kReportLoopMs),
                     [this]() TUVO_REQUIRES(lock_) {
                       return quit_ || pendingJob_ != nullptr || phase_ != Phase::kReportLoop;
                     });
      continue;
    }
    wake_.wait(guard.Native(), [this]() TUVO_REQUIRES(lock_) {
      return quit_ || pendingJob_ != nullptr || phase_ == Phase::kReportLoop;
    });
  }
}

bool ExportServiceObject::Cancelled() {
  MutexLock guard(lock_);
  return cancel_ || quit_;
}

std::deque<ExportServiceObject::Item> ExportServiceObject::Wait(int32_t waitMs, bool* timedOut) {
  UniqueMutexLock guard(lock_);
  const bool woken = wake_.wait_for(guard.Native(), std::chrono::milliseconds(waitMs), [this]() TUVO_REQUIRES(lock_) {
    return cancel_ || quit_ || inboxReady_;
  });
  if (timedOut != nullptr) *timedOut = !woken;
  inboxReady_ = false;
  std::deque<Item> items;
  items.swap(inbox_);
  return items;
}

bool ExportServiceObject::Request(ExportJob& job, ExportSessions& sessions,
                                  std::initializer_list<std::pair<const char*, std::string>> values) {
  if (sessions.control.SetControl(Parameters(values), settings_.requestTimeoutMs)) return true;
  ++job.failures;
  const bool seek = values.begin()->second == "seek";
  log_.Error(kTagWorker, BaseString(values.begin()->second), BaseString(seek ? "seekCmd Error" : "stepCmd Error"),
             job.failures);
  return false;
}

std::optional<int64_t> ExportServiceObject::PlayTime(ExportJob& job, ExportSessions& sessions) {
  const UtilTypedValue value = sessions.control.GetControl(BaseString("time"), false, settings_.requestTimeoutMs);
  int64_t time = 0;
  const std::string text = value.HasImplementation() ? value.GetString().Str() : std::string();
  if (rec::ParseTimeText(text, time)) return time;
  ++job.failures;
  log_.Error(kTagWorker, BaseString("time"), BaseString("GetControl Error"), job.failures);
  return std::nullopt;
}

void ExportServiceObject::SendReport(int32_t rate, int32_t period, const std::string& error) {
  std::vector<int32_t> numbers;
  {
    MutexLock guard(lock_);
    numbers.assign(reportTo_.begin(), reportTo_.end());
  }
  sessions_.PushTo(numbers, [&](int32_t /*number*/) {
    TuvoMessage report(0, 0, kMakeShared);
    report.SetType(kMessageDevice);
    UtilValues values = report.GetValues();
    Put(values, "/command", "REPORT");
    Put(values, "/interface", kInterface);
    PutLong(values, "/param/rate", rate);
    PutLong(values, "/param/period", period);
    if (!error.empty()) Put(values, "/param/error", error);
    return report;
  });
}

void ExportServiceObject::LastPictureWritten() {
  bool send = false;
  {
    MutexLock guard(lock_);
    rate_ = 100;
    period_ = 0;
    send = progress_;
  }
  if (send) SendReport(100, 0);
}

void ExportServiceObject::Progress(int32_t rate, bool always) {
  bool send = false;
  int32_t nowRate = 0, nowPeriod = 0;
  {
    MutexLock guard(lock_);
    // 100 only once, at the very end (the worker's); the value never falls back.
    rate = std::min(rate, 99);
    if (rate > rate_) {
      rate_ = rate;
      period_ = 100 - rate;
      send = progress_;
    }
    send = send || (always && progress_);
    nowRate = rate_;
    nowPeriod = period_;
  }
  if (send) SendReport(nowRate, nowPeriod);
}

void ExportServiceObject::RunExport(ExportJob& job, ExportSessions& sessions) {
  Outcome outcome = SeekAndCount(job, sessions);
  if (outcome == Outcome::kDone && job.firstFrame >= 0) outcome = Write(job, sessions);
  if (outcome == Outcome::kFailed && job.error.empty()) job.error = "sequencer not answering";
  // The cleanup first, then what happened is told.
  if (outcome != Outcome::kDone && !job.file.path.empty()) {
    if (RemoveExportFile(job.file)) {
      log_.Info(kTagWorker, BaseString("deleted"), BaseString(job.file.path));
    } else {
      log_.Error(kTagWorker, BaseString("DeleteFile error"), BaseString(job.file.path));
    }
  }
  log_.Trace(kTagWorker, BaseString("STATE_END"), BaseString(""));
  // No file left: the folders made for it go too (a client named them).
  if (outcome != Outcome::kDone || job.firstFrame < 0) RemoveEmptyFolders(job.folder, job.madeFolder);
  EndSessions(sessions);
  if (outcome == Outcome::kDone && job.firstFrame < 0) {
    log_.Warn(kTagWorker, BaseString(kNoFrame), BaseString("no frame"), 0, BaseString(""), kEventNoPoint);
  }
  if (job.sizeOver) {
    log_.Warn(kTagWorker, BaseString(kSizeOver), BaseString("size over"), 0, BaseString(""), kEventNoPoint);
  }
  if (!job.error.empty()) {
    // The event's text is fixed; why it happened goes in a record of its own.
    if (!job.errorReason.empty()) {
      log_.Error(kTagWorker, BaseString(job.file.path.empty() ? job.folder : job.file.path),
                 BaseString(job.errorReason));
    }
    log_.Error(kTagWorker, BaseString(kExportError), BaseString(job.error), 0, BaseString(""), kEventNoPoint);
  }
}

ExportServiceObject::Outcome ExportServiceObject::SeekAndCount(ExportJob& job, ExportSessions& sessions) {
  log_.Trace(kTagWorker, BaseString("STATE_START0"), BaseString(""));
  // A seek served before the streams are attached brings its picture to
  // nobody, and the export then waits a whole stepWait to seek again: the
  // streams' starts are answered first (a start that is not, in time, is
  // left to that repeated seek).
  sessions.video.WaitStarted(settings_.requestTimeoutMs);
  for (int i = 0; i < kAudioChannels; ++i) {
    if (job.audio[i]) sessions.audio[i].WaitStarted(settings_.requestTimeoutMs);
  }
  const int64_t span = std::max<int64_t>(1, job.end - job.start);
  int64_t previous = -1;
  int64_t lastPlayTime = -1;
  int32_t fruitless = 0;
  int64_t seen = -1;      // the latest picture, counted or not
  bool stepping = false;  // false: still seeking to the start
  bool firstReported = false;
  int32_t seeks = 0;
  // The seek's picture gives the picture size only; counting and the file
  // begin with the picture after it.
  const auto measure = [&](const Item& item) {
    if (const auto size = JpegPictureSize(item.Data(), item.Size())) {
      job.width = size->width;
      job.height = size->height;
      log_.Debug(kTagWorker, BaseString("hight"), BaseString(""), job.height);
      log_.Debug(kTagWorker, BaseString("width"), BaseString(""), job.width);
    }
    seen = item.time;
  };
  // One picture counted: false when counting is over.
  const auto count = [&](const Item& item) {
    if (item.time < job.start || item.time <= seen) return true;  // late or repeated
    seen = item.time;
    if (item.time > job.end) {
      // Past the end before any picture within it: that one picture is
      // the export.
      if (job.firstFrame < 0) job.firstFrame = job.lastFrame = item.time;
      return false;
    }
    int64_t cost = static_cast<int64_t>(item.Size()) + kChunkOverhead;
    if (previous >= 0) {
      // The sound of every channel between this picture and the last.
      int channels = 0;
      for (bool on : job.audio) channels += on ? 1 : 0;
      const int64_t bytes = (item.time - previous) * 8 * channels;
      cost += bytes + (bytes / kAudioBlock + channels) * kChunkOverhead;
    }
    if (job.estimate + cost > settings_.sizeLimit) {
      job.sizeOver = true;
      return false;
    }
    job.estimate += cost;
    if (previous >= 0 && item.time > previous) {
      job.framePeriods[job.periodIndex] = item.time - previous;
      log_.Debug(kTagWorker, BaseString("m_framePeriod"), BaseString(std::to_string(job.periodIndex)),
                 static_cast<int32_t>(item.time - previous));
      job.periodIndex = (job.periodIndex + 1) % job.framePeriods.size();
      int64_t sum = 0;
      for (const int64_t period : job.framePeriods) sum += period;
      job.framePeriodMin = std::min(job.framePeriodMin, sum / static_cast<int64_t>(job.framePeriods.size()));
    }
    if (job.firstFrame < 0) job.firstFrame = item.time;
    job.lastFrame = item.time;
    previous = item.time;
    ++job.frames;
    Progress(static_cast<int32_t>((item.time - job.start) * 50 / span));
    return true;
  };
  const auto done = [&](Outcome outcome) {
    StopAutoStep();
    return outcome;
  };
  // The counting steps: only the first names the direction and speed, the
  // later ones (sent by the deliveries, or repeated here when nothing came)
  // carry the command alone.
  bool needStep = false;
  const auto beginCounting = [&]() {
    stepping = true;
    StartAutoStep(sessions, {{"command", "step"}}, job.end, true, seen);
    needStep = !Request(job, sessions, {{"command", "step"}, {"direction", "forward"}, {"speed", "2"}});
  };
  while (true) {
    if (Cancelled()) return done(Outcome::kCancelled);
    if (job.failures > settings_.retryLimit || fruitless > settings_.retryLimit) return done(Outcome::kFailed);
    if (!stepping) {
      const bool sent = Request(job, sessions, {{"command", "seek"}, {"time", job.startText}});
      ++seeks;
      if (sent && !firstReported) {
        firstReported = true;
        bool report = false;
        {
          MutexLock guard(lock_);
          report = progress_;
        }
        if (report) SendReport(kFirstRate, kFirstPeriod);
      }
      if (!sent) {
        Wait(settings_.stepWaitMs);
        continue;
      }
    } else if (needStep) {
      needStep = !RepeatStep(job, sessions, {{"command", "step"}});
      if (needStep) {
        Wait(settings_.stepWaitMs);
        continue;
      }
    }
    bool timedOut = false;
    std::deque<Item> items = Wait(settings_.stepWaitMs, &timedOut);
    bool counted = false;
    for (const Item& item : items) {
      if (item.client != 1) continue;
      if (!stepping) {
        measure(item);
        counted = true;
        beginCounting();
        timedOut = false;  // the first step has just gone out
        continue;
      }
      if (!count(item)) return done(Outcome::kDone);
      counted = true;
    }
    if (counted) {
      fruitless = 0;
      job.failures = 0;
      // Items that waited out the step wait: nothing has come since them.
      if (!timedOut || !stepping) continue;
    }
    if (Cancelled()) return done(Outcome::kCancelled);
    // Nothing came: the seek may have gone out before the stream was
    // attached (seek again, a few times), or the sequencer passed a stretch
    // without pictures; the play time tells whether the end is passed.
    if (!stepping) {
      if (seeks < 3) continue;
      beginCounting();
      continue;
    }
    needStep = true;
    const std::optional<int64_t> now = PlayTime(job, sessions);
    if (!now) continue;
    if (*now > job.end) return done(Outcome::kDone);
    fruitless = *now == lastPlayTime ? fruitless + 1 : 0;
    lastPlayTime = *now;
    // A tick without a picture reports where the export stands all the same.
    Progress(static_cast<int32_t>(std::max<int64_t>(0, *now - job.start) * 50 / span), true);
  }
}

ExportServiceObject::Outcome ExportServiceObject::Write(ExportJob& job, ExportSessions& sessions) {
  log_.Trace(kTagWorker, BaseString("STATE_EXPORTING0"), BaseString(""));
  // A first picture past the end is written alone: one picture at least.
  const int64_t pictures = std::max<int64_t>(1, job.frames);
  // Milliseconds per picture over the recorded span.
  const int64_t span = job.lastFrame - job.firstFrame;
  uint32_t scale = kScaleOfOnePicture;
  if (job.frames > 1 && span / (job.frames - 1) > 0) scale = static_cast<uint32_t>(span / (job.frames - 1));
  const std::string name =
      job.prefix + "_" + LocalTimeText(job.firstFrame) + "_" + LocalTimeText(job.lastFrame) + ".avi";
  log_.Debug(kTagWorker, BaseString("newFile"), BaseString("m_frameCount"), static_cast<int32_t>(job.frames));
  log_.Debug(kTagWorker, BaseString("newFile"), BaseString("m_framePeriodMin"),
             static_cast<int32_t>(job.framePeriodMin));
  // The steps' speed, as the sequencer has always been asked for it.
  const int64_t d = job.framePeriodMin / 14;
  const std::string stepSpeed = d >= 8 ? "8" : d >= 4 ? "4" : d >= 2 ? "2" : "1";
  std::string why;
  AviFileWriter writer(static_cast<uint64_t>(settings_.sizeLimit));
  const int fd = CreateExportFile(job.folder, name, job.file, why);
  const uint32_t buffer = static_cast<uint32_t>(job.width * job.height * 4 + 1000);
  bool opened = fd >= 0 && writer.Open(fd, "jpg", job.width, job.height, static_cast<uint32_t>(job.frames), scale,
                                       kPictureSize, buffer);
  if (fd >= 0 && !opened && why.empty()) why = "the writer refused the file";
  for (int i = 0; opened && i < kAudioChannels; ++i) {
    if (job.audio[i]) opened = writer.CreateAudioStream(i);
    if (!opened) why = "audio stream not made";
  }
  if (!opened) {
    job.error = "new file error";
    job.errorReason = why;
    writer.Close();
    return Outcome::kFailed;
  }
  const std::string withSound = job.anyAudio ? "true" : "false";
  int64_t written = 0;
  int64_t lastVideo = job.firstFrame - 1;
  int64_t lastAudio[kAudioChannels] = {-1, -1, -1};
  int64_t lastPlayTime = -1;
  int32_t fruitless = 0;
  bool seeking = true;
  int32_t seeks = 0;
  job.failures = 0;
  bool sizeOver = false;
  bool failed = false;
  bool needStep = false;
  // Every item up to the last picture sends the next step as it arrives;
  // the one after the last picture is the step that brings the sound
  // blocks of the same moments, which travel on their own connections.
  const std::vector<std::pair<const char*, std::string>> step = {
      {"command", "step"}, {"direction", "forward"}, {"speed", stepSpeed}, {"sendG711ByStep", withSound}};
  StartAutoStep(sessions, step, job.lastFrame, false, job.firstFrame - 1);
  bool beyond = false;
  // Items are written in the order of their recording times. The items of
  // one moment come on their own connections, and the first of them
  // already sends the next step, so an item may come after one of the next
  // moment: each is held until items of two later moments have come (or
  // the pass is over), and those of one moment go picture first, then the
  // sound channels in order.
  std::vector<Item> held;
  const auto write = [&](const Item& item) {
    AviFileWriter::Result result = AviFileWriter::Result::kOk;
    if (item.client == 1) {
      result = writer.AddFrame(item.Data(), item.Size());
      if (result == AviFileWriter::Result::kOk && ++written == pictures) LastPictureWritten();
    } else {
      result = writer.AddAudio(item.client - 2, item.Data(), item.Size());
    }
    if (result == AviFileWriter::Result::kSizeOver) sizeOver = true;
    if (result == AviFileWriter::Result::kFailed) failed = true;
  };
  const auto release = [&](bool all) {
    while (!held.empty() && !sizeOver && !failed) {
      if (!all) {
        int later = 0;
        for (size_t i = 1; i < held.size(); ++i) later += held[i].time != held[i - 1].time ? 1 : 0;
        if (later < kHeldMoments) break;
      }
      write(held.front());
      held.erase(held.begin());
    }
  };
  while (!(written >= pictures && beyond) && !sizeOver && !failed) {
    if (Cancelled()) {
      StopAutoStep();
      writer.Close();
      return Outcome::kCancelled;
    }
    if (job.failures > settings_.retryLimit || fruitless > settings_.retryLimit) {
      job.error = "sequencer not answering";
      failed = true;
      break;
    }
    if (seeking) {
      const bool sent = Request(
          job, sessions, {{"command", "seek"}, {"time", rec::TimeText(job.firstFrame)}, {"sendG711ByStep", withSound}});
      ++seeks;
      if (!sent) {
        Wait(settings_.stepWaitMs);
        continue;
      }
    } else if (needStep) {
      needStep = !RepeatStep(job, sessions,
                             {{"command", "step"}, {"direction", "forward"}, {"speed", stepSpeed},
                              {"sendG711ByStep", withSound}});
      if (needStep) {
        Wait(settings_.stepWaitMs);
        continue;
      }
    }
    bool timedOut = false;
    std::deque<Item> items = Wait(settings_.stepWaitMs, &timedOut);
    bool moved = false;
    for (Item& item : items) {
      if (item.time > job.lastFrame) {
        moved = beyond = true;
        continue;
      }
      int64_t& latest = item.client == 1 ? lastVideo : lastAudio[item.client - 2];
      if (item.time <= latest) continue;  // a repeated seek's item
      latest = item.time;
      moved = true;
      const auto at = std::upper_bound(held.begin(), held.end(), item, [](const Item& a, const Item& b) {
        return a.time != b.time ? a.time < b.time : a.client < b.client;
      });
      held.insert(at, std::move(item));
    }
    release(beyond);
    if (moved) {
      seeking = false;
      fruitless = 0;
      job.failures = 0;
      Progress(static_cast<int32_t>(50 + written * 50 / pictures));
      // Items that waited out the step wait: nothing has come since them.
      if (!timedOut || (written >= pictures && beyond) || sizeOver || failed) continue;
    }
    if (Cancelled()) continue;
    if (seeking && seeks < 3) continue;
    seeking = false;
    needStep = true;
    const std::optional<int64_t> now = PlayTime(job, sessions);
    if (!now) continue;
    if (*now > job.lastFrame) break;
    fruitless = *now == lastPlayTime ? fruitless + 1 : 0;
    lastPlayTime = *now;
    // A tick without an item reports where the export stands all the same.
    const int64_t recorded = std::max<int64_t>(1, span);
    Progress(static_cast<int32_t>(std::max<int64_t>(0, recorded - (job.lastFrame - *now)) * 50 / recorded + 50),
             true);
  }
  StopAutoStep();
  if (!failed) release(true);
  job.sizeOver = job.sizeOver || sizeOver;
  const bool closed = writer.Close();
  if (!closed || failed) {
    if (job.error.empty()) job.error = "addFrame error";
    return Outcome::kFailed;
  }
  log_.Info(kTagWorker, BaseString("written"), BaseString(job.file.path), static_cast<int32_t>(written));
  return Outcome::kDone;
}

void ExportServiceObject::EndSessions(ExportSessions& sessions) {
  const int32_t wait = settings_.requestTimeoutMs;
  sessions.video.StopStream();
  for (TuvoClientSessionStream& audio : sessions.audio) audio.StopStream();
  sessions.control.StopControl(0);
  sessions.video.ExitTarget(wait);
  for (TuvoClientSessionStream& audio : sessions.audio) audio.ExitTarget(wait);
  sessions.control.ExitTarget(wait);
  // No delivery reaches a receiver once its session has ended.
  sessions.video.SetClient(nullptr, 0);
  for (TuvoClientSessionStream& audio : sessions.audio) audio.SetClient(nullptr, 0);
}

}  // namespace tuvo::exportavi
