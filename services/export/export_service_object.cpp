/*
 * Takes the clients' requests, admits one export at a time and runs it on a worker thread. Recv
 * dispatches to Execute, Cancel and GetRate; Execute claims phase_, prepares the folder, starts
 * the sessions and leaves job and sessions in the pending members. WorkerLoop picks them up,
 * RunExport counts and writes, and cleanup and the last REPORT follow. lock_ guards the state both
 * sides share and is released before a session is called, because a delivery may be waiting for
 * it.
 */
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
#include "services/export/export_job.h"
#include "services/export/export_request.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::exportavi {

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
  // Started last, when the members its loop uses are constructed.
  worker_ = std::thread([this] { WorkerLoop(); });
}

ExportServiceObject::~ExportServiceObject() {
  {
    MutexLock guard(lock_);
    // quit_ ends the loop, but it is tested between exports; cancel_ is set with it so that a
    // running export is told to stop as well and the join below need not wait for its regular end.
    quit_ = cancel_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // The loop tests quit_ before pendingJob_, so an export handed over just before the end may
  // still lie here with started sessions. With the worker joined, nobody else would end them.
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
    // Without this, a later session given the same number would get REPORTs it had not asked for.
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
    // The number grows when START finds no export under way; during one the current number is
    // given again. With the counter at 3, an idle START answers 4 and a START during the export
    // that follows answers 4 too. It is still 0 if an export was executed without any START before
    // it, and then no id is sent.
    if (phase_ == Phase::kOff || phase_ == Phase::kReportLoop) ++exportCounter_;
    UtilValues reply = Reply(message, command, true);
    if (exportCounter_ > 0) PutLong(reply, "/param/id", exportCounter_);
    return kMessageReply;
  }
  if (command == "STOP") {
    // Acknowledged without touching the export, which goes on; ending it takes EXECUTE with
    // "cancel".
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
      // Starts the idle REPORTs from kOff alone. Overwriting kStarting or kExporting would let a
      // second EXECUTE in beside the running export and make Cancel ignore it.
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
  if (*what == "cancel") return Cancel(message, session);
  // Other commands are acknowledged and have no effect.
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
    // Test and claim happen under one hold of the lock, so of two simultaneous EXECUTEs one gets
    // kStarting and the other is refused. From here on a failure has to leave through fail, not
    // refuse: a phase left at kStarting would block later exports.
    if (phase_ != Phase::kOff && phase_ != Phase::kReportLoop) return refuse("export running");
    phase_ = Phase::kStarting;
    owner_ = session;
    // A new export starts without an old cancel.
    cancel_ = false;
    inbox_.Clear();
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
  if (ExportSpaceFull()) return fail("export space full");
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
  // A configured instance of 0 or more wins over the node's: for a node with "[2]", a setting of
  // -1 gives 2 and a setting of 0 gives 0.
  job->playInstance = settings_.playInstance >= 0 ? settings_.playInstance : request->instance;
  for (int i = 0; i < kAudioChannels; ++i) job->audio[i] = !request->audioNodes[i].empty();
  job->anyAudio = request->AnyAudio();

  const char* failed = nullptr;
  std::unique_ptr<ExportSessions> sessions = StartSessions(*request, *job, failed);
  if (!sessions) return fail(failed);
  if (request->progress) {
    log_.Debug(kTagRecv, BaseString("m_reportMap set to 1"), BaseString(""), session);
    MutexLock guard(lock_);
    reportTo_.insert(session);
  }
  {
    MutexLock guard(lock_);
    // Kept if already set, so clients that observe through GET get REPORTs of an export whose own
    // client wants none.
    progress_ = progress_ || request->progress;
    // What the client shows until the first picture is counted.
    rate_ = kFirstRate;
    period_ = kFirstPeriod;
    // Both are stored under one hold of the lock, since the worker tests pendingJob_ and then
    // takes the sessions unchecked. After the move job is null and fail dereferences it, so fail
    // must not be called below this point. A cancel received while starting is still in cancel_
    // for the worker.
    pendingJob_ = std::move(job);
    pendingSessions_ = std::move(sessions);
  }
  wake_.notify_all();
  Reply(message, "EXECUTE", true);
  return kMessageReply;
}

// Starts the control session first, because the streams are started with the sequencer id it
// returns. With instance 2 the nodes are the play service's name, "[2]/" and then "sequencer" or
// the recorded node. Each failure ends what was begun and sets why, so the caller has no sessions
// to clean up.
std::unique_ptr<ExportSessions> ExportServiceObject::StartSessions(const ExportRequest& request, const ExportJob& job,
                                                                   const char*& why) {
  const std::string play = job.playService + "[" + std::to_string(job.playInstance) + "]/";
  auto sessions = std::make_unique<ExportSessions>();
  const BaseString none("");
  const int32_t wait = settings_.requestTimeoutMs;
  const auto aim = [&](auto& client, const std::string& node) {
    client.SetTargetNode(BaseString(job.playService), job.playInstance, BaseString(play + node), none, none, 0, -1);
  };
  sessions->control.SetTimeout(wait);
  // The steps the deliveries send go out on their threads, unwaited.
  sessions->control.SetCallerSendsUnwaited(true);
  aim(sessions->control, "sequencer");
  if (!sessions->control.StartControl(BaseString("control.play"), false, wait)) {
    EndSessions(*sessions);
    why = "StartControl() Error";
    return nullptr;
  }
  sessions->sequencer = sessions->control.GetId(wait);
  if (sessions->sequencer <= 0) {
    EndSessions(*sessions);
    why = "GetControl(sequencerId) Error";
    return nullptr;
  }
  UtilValues streamParameters = Parameters(std::vector<std::pair<const char*, std::string>>{});
  streamParameters.PutValue(PathText("/realTime"), UtilTypedValue(false, 0, kMakeOwning));
  // Receivers are allocated one by one, so the raw pointer given to SetClient stays valid when the
  // container grows for the audio channels.
  sessions->receivers.push_back(std::make_unique<ExportSessions::Receiver>(*this, 1));
  sessions->video.SetClient(sessions->receivers.back().get(), 1);
  // Deliver takes lock_ only to queue the picture and calls a session (the
  // next step) holding stepLock_ alone, and no holder of lock_ calls a
  // session (EndSessions, the requests and the sessions' end all run
  // without it): the pictures may come on the reading thread.
  sessions->video.SetClientOnReadingThread(true);
  aim(sessions->video, request.liveNode);
  bool started =
      sessions->video.StartVideoStream(BaseString("stream.video.jpeg"), 30, sessions->sequencer, streamParameters);
  for (int i = 0; i < kAudioChannels && started; ++i) {
    if (!job.audio[i]) continue;
    // The client number follows the channel, not the count of streams: with the first and third
    // channels in use the numbers are 2 and 4.
    sessions->receivers.push_back(std::make_unique<ExportSessions::Receiver>(*this, 2 + i));
    sessions->audio[i].SetClient(sessions->receivers.back().get(), 2 + i);
    sessions->audio[i].SetClientOnReadingThread(true);
    // The same playback instance serves every node of the export.
    aim(sessions->audio[i], request.audioNodes[i]);
    started = sessions->audio[i].StartAudioStream(BaseString("stream.audio.g711.out"), sessions->sequencer, false,
                                                  8000, streamParameters);
  }
  if (!started) {
    EndSessions(*sessions);
    why = "StartStream() Error";
    return nullptr;
  }
  return sessions;
}

bool ExportServiceObject::ExportSpaceFull() {
  // Widened to 64 bits before the shift from MiB to bytes: the default of 16384 MiB is 17179869184
  // bytes, too much for 32 bits. Reaching the bound exactly counts as full.
  const int64_t space = int64_t{UtilSystemInfo(0).GetRegValue(kExportSpaceSetting, kDefaultExportSpaceMiB, 1,
                                                               kMaxExportSpaceMiB)} << 20;
  if (BytesBelowRoots(settings_.roots) < static_cast<uint64_t>(space)) return false;
  log_.Warn(kTagRecv, BaseString("EXECUTE"), BaseString("export space full"), static_cast<int32_t>(space >> 20));
  return true;
}

// Marks the export and answers at once; the yes does not mean that it has ended. With no export
// under way the answer is also yes, and nothing is marked.
int32_t ExportServiceObject::Cancel(TuvoMessage& message, int32_t session) {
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

// Holds lock_ except while exporting or reporting. A pending job is looked for before the idle
// REPORTs, and each round returns to the top, so changes made while the lock was free are seen
// before the next wait.
void ExportServiceObject::WorkerLoop() {
  UniqueMutexLock guard(lock_);
  while (!quit_) {
    if (pendingJob_) {
      std::unique_ptr<ExportJob> job = std::move(pendingJob_);
      std::unique_ptr<ExportSessions> sessions = std::move(pendingSessions_);
      phase_ = Phase::kExporting;
      guard.unlock();
      RunExport(*job, *sessions);
      // Copied because the job is gone before the last REPORT is sent.
      const std::string error = job->error;
      // Ended outside the lock: a session's last delivery may be waiting for it.
      sessions.reset();
      job.reset();
      guard.lock();
      inbox_.Clear();
      cancel_ = false;
      phase_ = Phase::kOff;
      // The last REPORT only once the next export would be taken; after a
      // written file it follows the one of the last picture.
      const bool report = progress_;
      // Set in the same hold of the lock that frees the phase: otherwise a new EXECUTE could store
      // its first rate and have it overwritten with 100. The 100 is stored after a failed or
      // cancelled export too.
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
      // SendReport takes lock_ itself. The wait below tests its condition before sleeping, so a
      // job stored during the REPORT is not missed.
      guard.unlock();
      SendReport(0, 0);
      guard.lock();
      wake_.wait_for(guard.Native(), std::chrono::milliseconds(kReportLoopMs),
                     [this]() TUVO_REQUIRES(lock_) {
                       return quit_ || pendingJob_ != nullptr || phase_ != Phase::kReportLoop;
                     });
      continue;
    }
    // Also the resting place during kStarting, until Execute has stored the job and notifies.
    wake_.wait(guard.Native(), [this]() TUVO_REQUIRES(lock_) {
      return quit_ || pendingJob_ != nullptr || phase_ == Phase::kReportLoop;
    });
  }
}

// Call without lock_ held: the numbers are copied under it and the pushing is done after its
// release, so a slow client does not hold up requests or deliveries.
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

// Writes 100 directly, since Progress stops at 99.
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

// With rate_ at 40, a call with 45 stores 45 and 55 and reports them if progress is wanted. A
// following call with 30 changes nothing and is silent, unless always is set: then 45 and 55 are
// sent again. A call with 100 counts as 99.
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

// Writing follows when counting is done and found a picture. A negative firstFrame after a
// finished count means an empty span: no file is written, a warning is logged and error is not set
// here. A failure that left no text of its own gets the general one.
void ExportServiceObject::RunExport(ExportJob& job, ExportSessions& sessions) {
  Outcome outcome = SeekAndCount(job, sessions);
  if (outcome == Outcome::kDone && job.firstFrame >= 0) outcome = Write(job, sessions);
  if (outcome == Outcome::kFailed && job.error.empty()) job.error = "sequencer not answering";
  // The cleanup first, then what happened is told.
  if (outcome != Outcome::kDone && !job.file.path.empty()) {
    // The file goes before the folders, which are removed only when empty.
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

// Call without lock_ held, as the waits below could otherwise block on a delivery that wants it.
// StartSessions also calls this after a failed start, so it has to work on sessions that were not
// started. A wait of 0 asks without waiting; the second round does the waiting.
void ExportServiceObject::EndSessions(ExportSessions& sessions) {
  const int32_t wait = settings_.requestTimeoutMs;
  sessions.video.StopStream();
  for (TuvoClientSessionStream& audio : sessions.audio) audio.StopStream();
  sessions.control.StopControl(0);
  // Every session is asked to end first and waited for after: each waits
  // for its service to close the connection, and the waits overlap.
  sessions.video.ExitTarget(0);
  for (TuvoClientSessionStream& audio : sessions.audio) audio.ExitTarget(0);
  sessions.control.ExitTarget(0);
  sessions.video.ExitTarget(wait);
  for (TuvoClientSessionStream& audio : sessions.audio) audio.ExitTarget(wait);
  sessions.control.ExitTarget(wait);
  // No delivery reaches a receiver once its session has ended.
  sessions.video.SetClient(nullptr, 0);
  for (TuvoClientSessionStream& audio : sessions.audio) audio.SetClient(nullptr, 0);
}

}  // namespace tuvo::exportavi
