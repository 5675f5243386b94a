#pragma once
// The playback sequencer: one per playback client, on the node "sequencer"
// with the interface "control.play". The client's stream sessions attach
// to it by its number; it keeps a play position on the recording time line,
// moves it at the chosen speed and direction, takes the frames near it from
// its own loader and sends them, paced per session, as DATA. It also makes
// single-picture moves (seek, step, skip while paused) and reports its
// status and play time on the control session.
//
// Locks: the object lock guards everything below and is held by every
// request and every tick; pushes to sessions happen under it too (a
// session's DeleteSession takes it, so no push reaches a session that left).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/values/message/tuvo_message.h"
#include "services/play/loader/play_file_loader.h"
#include "services/play/play_session_info.h"

namespace tuvo::play {

class PlayServiceObject final : public TuvoServiceObject {
 public:
  static constexpr const char* kControlInterface = "control.play";
  static constexpr const char* kVideoInterface = "stream.video.jpeg";
  static constexpr const char* kAudioInterface = "stream.audio.g711.out";
  static constexpr int64_t kStepSpanMs = 2500;
  // How long a single-picture move waits for the loader to read its window.
  static constexpr int64_t kSnapshotLoadWaitMs = 3000;
  static constexpr int32_t kTickMs = 10;
  // The search window of a tick around the play position P:
  // [P - 15, P + 100] forward, [P - 100, P + 15] backward.
  static constexpr int64_t kWindowBehindMs = 15;
  static constexpr int64_t kWindowAheadMs = 100;
  static constexpr int64_t kTimeReportMs = 999;
  enum State : int32_t { kIdle = 0, kPlay = 1, kPause = 2, kSnapshot = 3 };
  // The commands of SET "/param/command", in the order of SetCommand's table.
  enum class PlayCommand : int32_t { kPlay = 0, kSeek = 1, kSkip = 2, kStep = 3, kPause = 4 };

  struct Options {
    std::string dataDir;
    bool ownThreads = true;        // false: the caller runs ThreadCall and the loader's steps (tests)
    bool releaseOnLeave = true;    // the control session's leaving has the manager drop the object
  };

  // The factory's form: `id` > 0 reads "/dataDir" of the manager's active
  // configuration and starts the tick; the prototype (id 0) stays inert.
  explicit PlayServiceObject(int32_t id = 0);
  PlayServiceObject(int32_t id, const Options& options);
  ~PlayServiceObject() override;
  PlayServiceObject(const PlayServiceObject&) = delete;
  PlayServiceObject& operator=(const PlayServiceObject&) = delete;

  TuvoServiceObject* NewInstance(int32_t argument) override { return new PlayServiceObject(argument); }
  TuvoServiceObject* Clone() override { return new PlayServiceObject(0); }

  bool ThreadCall(int32_t argument) override;
  int32_t Message(TuvoMessage& /*message*/, int32_t /*argument*/) override { return 1; }
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool Start() override { return true; }
  // Pauses the loader at the play position and suspends both threads.
  bool Stop() override;
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& /*name*/) override { return UtilTypedValue(true, 0, kMakeOwning); }
  bool SetValue(const BaseString& /*name*/, const UtilTypedValue& /*value*/) override { return true; }

  int32_t GetId() const { return id_; }
  // Whether the client of the control session has ended its connection
  // (its end seen by the kernel, whether or not the session has been told
  // yet). False before the control session came and after it left.
  bool ClientHasLeft();
  // For tests: the state, the play position and the loader.
  int32_t GetState();
  int64_t GetPlayTime();
  PlayFileLoader& Loader() { return *loader_; }

 private:
  struct StreamSession {
    UtilLockedObject* session = nullptr;  // valid until DeleteSession(number)
    std::unique_ptr<PlaySessionInfo> info;
  };

  int32_t RecvControl(TuvoMessage& message, UtilValues& values, const std::string& command)
      TUVO_REQUIRES(lock_);
  int32_t RecvStream(TuvoMessage& message, UtilValues& values, const std::string& command)
      TUVO_REQUIRES(lock_);
  int32_t GetCommand(TuvoMessage& message, UtilValues& values) TUVO_REQUIRES(lock_);
  // A SET that leaves a move or play to do: answers it at once on the
  // control session and makes the move, now, not at the next tick (a
  // stepping client waits for each picture).
  int32_t ServeNow(TuvoMessage& reply, int32_t session) TUVO_REQUIRES(lock_);
  // One step of play or of a single-picture move, then the REPORTs due.
  void Tick(int64_t now) TUVO_REQUIRES(lock_);
  // Carries out SET (play_set_command.cpp); false answers ERROR.SET.
  bool SetCommand(UtilValues& values) TUVO_REQUIRES(lock_);
  // A play command and what its parameters asked for, read once.
  struct PlayRequest {
    PlayCommand command;
    int64_t now;       // clock tick of the request
    int64_t position;  // the play position then, before a new speed or direction counts
    std::optional<int64_t> time;
    std::optional<int64_t> periodMs;
  };
  // Reads the parameters in the order they are checked; false on the first
  // bad one (what passed before it stays set).
  bool ReadPlayRequest(UtilValues& values, PlayRequest& request) TUVO_REQUIRES(lock_);
  // The handlers of SetCommand's table, by state (idle, playing, still) and command.
  bool IdlePlay(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool IdleSeek(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool PlayingPlayOrSeek(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool PlayingPause(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool PlayingSkip(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool StillPlay(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool StillSeek(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool StillSkip(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool StillStep(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  bool StillPause(UtilValues& values, const PlayRequest& r) TUVO_REQUIRES(lock_);
  int64_t PlayTime(int64_t nowTick) const TUVO_REQUIRES(lock_);
  void SetState(State state, int64_t nowTick) TUVO_REQUIRES(lock_);
  void ReportStatus() TUVO_REQUIRES(lock_);
  void ReportTime(int64_t nowTick) TUVO_REQUIRES(lock_);
  void SnapshotTick(int64_t nowTick) TUVO_REQUIRES(lock_);
  void PlayTick(int64_t nowTick) TUVO_REQUIRES(lock_);
  bool SetDirection(const std::string& text) TUVO_REQUIRES(lock_);
  bool TakeDirectionChanged() TUVO_REQUIRES(lock_);
  // True when the stream session took the message.
  bool SendData(StreamSession& stream, TuvoMessage& message);
  void SendNoData(StreamSession& stream);
  void SendReport(const char* name, const std::string& value) TUVO_REQUIRES(lock_);
  // A seek or skip went to `position`.
  void MovedTo(int64_t position) TUVO_REQUIRES(lock_);
  // The loader's clock and file at a new position.
  void Anchor(int64_t position, int32_t speed) TUVO_REQUIRES(lock_);
  int32_t LoaderSpeed() const TUVO_REQUIRES(lock_);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
  const int32_t id_;
  const bool releaseOnLeave_;
  std::map<int32_t, StreamSession> streams_ TUVO_GUARDED_BY(lock_);  // by session number
  UtilLockedObject* control_ TUVO_GUARDED_BY(lock_) = nullptr;
  int32_t controlNumber_ TUVO_GUARDED_BY(lock_) = -1;
  // Its control session has left: from then until the manager has let go of
  // the sequencer, it counts as a leaver's, not as one its client holds.
  bool controlLeft_ TUVO_GUARDED_BY(lock_) = false;
  State state_ TUVO_GUARDED_BY(lock_) = kIdle;
  int64_t playClock_ TUVO_GUARDED_BY(lock_);  // tick at which the play segment began
  int64_t startPosition_ TUVO_GUARDED_BY(lock_);  // recording time at playClock_
  int64_t pausePosition_ TUVO_GUARDED_BY(lock_);
  int64_t snapshotPosition_ TUVO_GUARDED_BY(lock_);
  int64_t snapshotSince_ TUVO_GUARDED_BY(lock_) = 0;  // tick at which the move began
  int32_t speed_ TUVO_GUARDED_BY(lock_) = 1;
  bool forward_ TUVO_GUARDED_BY(lock_) = true;
  bool blankSkip_ TUVO_GUARDED_BY(lock_) = false;
  bool observeTime_ TUVO_GUARDED_BY(lock_) = false;
  bool observeStatus_ TUVO_GUARDED_BY(lock_) = false;
  bool statusChanged_ TUVO_GUARDED_BY(lock_) = false;
  int64_t lastTimeReportTick_ TUVO_GUARDED_BY(lock_);
  int64_t lastReportedPosition_ TUVO_GUARDED_BY(lock_);
  int64_t lastSentPosition_ TUVO_GUARDED_BY(lock_);  // the time of the last picture sent
  bool directionChanged_ TUVO_GUARDED_BY(lock_) = false;
  bool sendG711ByStep_ TUVO_GUARDED_BY(lock_) = false;
  std::unique_ptr<PlayFileLoader> loader_;    // own lock and thread
  OwnedWorkerThread thread_;
};

}  // namespace tuvo::play
