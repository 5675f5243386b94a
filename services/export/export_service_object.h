#pragma once
// The export object of tuvo.export.avi: one for all clients of
// "control.export" on the node "sequencer", one export at a time. An export
// drives a tuvo.play sequencer: it seeks to the start, steps picture by
// picture to count the pictures up to the end and learn their spacing, then
// seeks to the first picture again and steps through pictures and sound
// blocks, writing each into the AVI file as it comes. Progress goes to the
// clients that asked for it as REPORTs (0..50 counting, 50..100 writing).
//
// Threads: requests (Recv) on the server sessions' threads, deliveries
// (Deliver) on the client sessions' threads, the export itself and the idle
// progress loop on the object's one worker thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/sync/annotated_mutex.h"
#include "services/export/delivery_inbox.h"
#include "services/export/export_settings.h"

namespace tuvo::exportavi {

struct ExportJob;
struct ExportRequest;
struct ExportSessions;
// The parameters of a SET to the sequencer, in their order on the wire.
using StepValues = std::vector<std::pair<const char*, std::string>>;

// The next step, sent by the thread that delivered the item the last step
// brought, before the worker has counted or written that item: the
// sequencer serves the step while the export does its own work. One step
// per recorded moment: items of one moment (a picture and its sound
// blocks) come from one step.
struct AutoStep {
  ExportSessions* sessions = nullptr;
  UtilValues parameters;  // the step's, made once: only read from then on
  int64_t until = 0;        // items after it end the pass: no step for them
  bool videoOnly = false;   // only pictures move the counting pass on
  int64_t lastMoment = -1;  // the latest moment that sent a step
  uint64_t generation = 0;
};

class ExportServiceObject final : public TuvoServiceObject {
 public:
  // The program setting bounding the bytes below the export roots (MiB).
  static constexpr const char* kExportSpaceSetting = "exportSpaceMiB";
  static constexpr int32_t kDefaultExportSpaceMiB = 16384;
  static constexpr int32_t kMaxExportSpaceMiB = 16777216;
  static constexpr const char* kInterface = "control.export";
  static constexpr int kAudioChannels = 3;
  static constexpr int32_t kSessionListTag = 8;  // the session list's lock
  // What the deliveries may hold for a worker that fell behind: about 60
  // pictures of 1280 x 720 (the largest cameras record), or many sound
  // blocks.
  static constexpr size_t kInboxBytes = 16u << 20;
  static constexpr size_t kInboxItems = 1024;

  // The factory's form: `id` > 0 reads its settings from the manager's
  // active configuration and starts its worker; the prototype stays inert.
  explicit ExportServiceObject(int32_t id = 0);
  ExportServiceObject(int32_t id, const ExportSettings& settings);
  ~ExportServiceObject() override;
  ExportServiceObject(const ExportServiceObject&) = delete;
  ExportServiceObject& operator=(const ExportServiceObject&) = delete;

  TuvoServiceObject* NewInstance(int32_t argument) override { return new ExportServiceObject(argument); }
  TuvoServiceObject* Clone() override { return new ExportServiceObject(0); }

  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  int32_t Message(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }
  bool Start() override;
  bool Stop() override { return true; }
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& /*name*/) override { return UtilTypedValue(true, 0, kMakeOwning); }
  bool SetValue(const BaseString& /*name*/, const UtilTypedValue& /*value*/) override { return true; }

  // A DATA message of client session `client` (1 video, 2..4 audio 1..3).
  void Deliver(TuvoMessage& message, int32_t client);
  bool IsExporting();

 private:
  enum class Phase { kOff, kStarting, kExporting, kReportLoop };
  struct Item {
    int32_t client = 0;
    int64_t time = 0;
    // The delivered message's own bytes, shared, never copied: a handle's
    // assignment copies its bytes, so a move here shares instead (items
    // are moved through the inbox and the writing pass's queue).
    mutable BaseMemoryBlock payload;
    Item() = default;
    Item(Item&&) noexcept = default;
    Item& operator=(Item&& other) noexcept {
      client = other.client;
      time = other.time;
      payload.Share(other.payload);
      other.payload.Reset();
      return *this;
    }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    const uint8_t* Data() const { return payload.GetData(); }
    size_t Size() const { return static_cast<size_t>(payload.GetDataSize()); }
  };
  enum class Outcome { kDone, kCancelled, kFailed };
  // Where each pass stands between its steps (export_job.h).
  struct CountingPass;
  struct WritingPass;
  // What a batch of deliveries brought a pass.
  enum class Batch { kMoved, kNothingNew, kEnd };

  int32_t Execute(TuvoMessage& message, UtilValues& values, int32_t session);
  int32_t Cancel(TuvoMessage& message, int32_t session);
  // The files below the export roots hold the setting's bound already.
  bool ExportSpaceFull();
  // The control and stream sessions of an export, started; none (and why)
  // when one does not start.
  std::unique_ptr<ExportSessions> StartSessions(const ExportRequest& request, const ExportJob& job, const char*& why);
  int32_t GetRate(TuvoMessage& message, UtilValues& values, int32_t session);
  void WorkerLoop();
  void RunExport(ExportJob& job, ExportSessions& sessions);
  // The counting pass: seek to the start, then one step a picture until a
  // picture or the play time passes the end.
  Outcome SeekAndCount(ExportJob& job, ExportSessions& sessions);
  void WaitForStreams(const ExportJob& job, ExportSessions& sessions);
  // The seek (until the first picture came) or a step the deliveries did
  // not send; false when it failed (after a step wait).
  bool SendCountingMove(ExportJob& job, ExportSessions& sessions, CountingPass& pass);
  void BeginCounting(ExportJob& job, ExportSessions& sessions, CountingPass& pass);
  Batch TakeCounted(ExportJob& job, ExportSessions& sessions, CountingPass& pass, const std::deque<Item>& items,
                    bool timedOut);
  // The seek's picture: the picture size only.
  void MeasurePicture(ExportJob& job, CountingPass& pass, const Item& item);
  // False when counting is over (past the end, or the size limit).
  bool CountPicture(ExportJob& job, CountingPass& pass, const Item& item);
  // Nothing came for a step wait: seek again, or ask where the sequencer
  // stands. An outcome when the pass ends.
  std::optional<Outcome> NothingCounted(ExportJob& job, ExportSessions& sessions, CountingPass& pass);

  // The writing pass: the file opened, a seek to the first picture, then
  // steps until every counted picture is written.
  Outcome Write(ExportJob& job, ExportSessions& sessions);
  bool OpenFile(ExportJob& job, WritingPass& pass);
  bool SendWritingMove(ExportJob& job, ExportSessions& sessions, WritingPass& pass);
  // The items of a batch held in the order of their recording times (true:
  // the sequencer moved), and those whose moment is complete written.
  bool TakeWritten(ExportJob& job, WritingPass& pass, std::deque<Item>& items);
  void WriteItem(WritingPass& pass, const Item& item);
  // Writes the held items whose moment is complete (all: every one).
  void ReleaseHeld(WritingPass& pass, bool all);
  // Nothing came for a step wait: true when the play time is past the
  // last picture (the pass is over).
  bool PassedLastPicture(ExportJob& job, ExportSessions& sessions, WritingPass& pass);
  Outcome FinishWriting(ExportJob& job, WritingPass& pass);
  void EndSessions(ExportSessions& sessions);
  // A request to the sequencer; failures count against the retry limit.
  bool Request(ExportJob& job, ExportSessions& sessions, const StepValues& values);
  std::optional<int64_t> PlayTime(ExportJob& job, ExportSessions& sessions);
  // Waits for deliveries (at most `waitMs`): what came, in order;
  // `timedOut` tells that the wait ran out (items may have come all the same).
  std::deque<Item> Wait(int32_t waitMs, bool* timedOut = nullptr);
  // After a request that failed: `waitMs` without taking any delivery (the
  // next Wait takes what came), or less when cancelled.
  void Pause(int32_t waitMs);
  // Deliveries step on by themselves from now on (until StopAutoStep).
  void StartAutoStep(ExportSessions& sessions, const StepValues& values, int64_t until, bool videoOnly, int64_t after);
  // After it returns, no delivery sends a step any more.
  void StopAutoStep();
  // The step a delivery asked for, sent on the delivering thread.
  void StepFromDelivery(uint64_t generation);
  // The worker's own step when nothing came for the step wait; none when a
  // delivery came meanwhile (its step is on the way).
  bool RepeatStep(ExportJob& job, ExportSessions& sessions, const StepValues& values);

  bool Cancelled();
  // The rate grown to `rate` (never back); a REPORT when it grew, or
  // always (a tick that found nothing new).
  void Progress(int32_t rate, bool always = false);
  // The writing pass is done: REPORT 100 before the file is closed.
  void LastPictureWritten();
  // `error` (not empty): the last REPORT of a failed export, which carries
  // why in "/param/error", so that a client can tell it from a written file.
  void SendReport(int32_t rate, int32_t period, const std::string& error = std::string());

  BaseLog log_{0, 0, kMakeOwning};
  const int32_t id_;
  ExportSettings settings_;

  Mutex lock_;
  std::condition_variable wake_;
  Phase phase_ TUVO_GUARDED_BY(lock_) = Phase::kOff;
  std::unique_ptr<ExportJob> pendingJob_ TUVO_GUARDED_BY(lock_);
  int32_t owner_ TUVO_GUARDED_BY(lock_) = -1;  // the session whose export runs (only it may cancel)
  std::unique_ptr<ExportSessions> pendingSessions_ TUVO_GUARDED_BY(lock_);
  // What the deliveries brought and the worker has not taken; at its bound
  // the deliveries' steps wait for the worker (DeliveryInbox).
  DeliveryInbox<Item> inbox_ TUVO_GUARDED_BY(lock_){kInboxBytes, kInboxItems};
  std::optional<AutoStep> autoStep_ TUVO_GUARDED_BY(lock_);
  uint64_t autoStepGeneration_ TUVO_GUARDED_BY(lock_) = 0;
  bool inboxReady_ TUVO_GUARDED_BY(lock_) = false;  // the worker is wanted for the inbox
  // Taken around every step a delivery sends and while auto steps are
  // switched off, so that none is under way once StopAutoStep returns.
  // Held while a session is called; never while lock_ is.
  Mutex stepLock_;
  bool cancel_ TUVO_GUARDED_BY(lock_) = false;
  bool quit_ TUVO_GUARDED_BY(lock_) = false;
  bool progress_ TUVO_GUARDED_BY(lock_) = false;
  int32_t rate_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t period_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t exportCounter_ TUVO_GUARDED_BY(lock_) = 0;

  // The control.export sessions by number, valid until DeleteSession;
  // REPORTs go to those of reportTo_ still in it.
  ServiceSessionList sessions_{kSessionListTag};
  std::set<int32_t> reportTo_ TUVO_GUARDED_BY(lock_);

  std::thread worker_;
};

}  // namespace tuvo::exportavi
