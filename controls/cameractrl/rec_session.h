#pragma once
// One emergency recording: a control session on "control.rec" of the
// recording service for one node, "recStart" sent once the service answered
// "OK.START", stopped with SET mode "off" and STOP.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <functional>
#include <optional>
#include <string>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

// The recording texts go to the debugger output (stderr while
// TUVO_DEBUG_OUTPUT is set); `number` fills a "%07d" when the text has one.
void RecTrace(const char* format, int32_t number);

// The process-wide recording number: 1 at load, back to 1 after 10000.
int32_t NextRecordingNumber();

class CMRecSession : public UtilLockedObject {
 public:
  using ErrorOut = std::function<void(int32_t type, int32_t code)>;
  // States: -1 new, 0 no target, 1 START sent, 2 control started, 3 recStart
  // sent, kRefused the recording service refused the node (ERROR.START: it
  // does not record that camera).
  static constexpr int32_t kRefused = -2;
  CMRecSession(int32_t number, ErrorOut out);
  ~CMRecSession() override;

  void Prepare(const std::string& address, int32_t port, const std::string& node, int32_t frameRate, int32_t period);
  int32_t StartRec();
  int32_t StopRec();
  // Waits until the service answered the START sent by StartRec (state 3 or
  // kRefused) or `deadline` passed; the state then.
  int32_t WaitForAnswer(std::chrono::steady_clock::time_point deadline);
  // Waits up to `ms` for the session's end after StopRec (off the
  // container's thread: a refused START keeps the session up to the start
  // and logout time-outs, about 6 s).
  void AwaitEnd(int32_t ms);

  int32_t Message(TuvoMessage& message, int32_t tag) override;

  int32_t Number() const { return number_; }
  int32_t State() const { return state_.load(); }
  int32_t FrameRate() const;
  int32_t Period() const;
  // Wall-clock ms of the start and the end; -1 while empty.
  int64_t StartMs() const { return startMs_; }
  int64_t EndMs() const { return endMs_; }

 private:
  bool SendRecStart() TUVO_REQUIRES(lock_);
  void SetState(int32_t state);

  const int32_t number_;
  ErrorOut out_;
  BaseMutexHolder lock_;
  std::optional<TuvoClientSessionControl> session_;
  std::atomic<int32_t> state_{-1};  // set through SetState
  Mutex answerMutex_;            // with answered_: WaitForAnswer's wake-up
  std::condition_variable answered_;
  // Taken with tags 0 and 1. No call on session_ is made while
  // lock_ is held: the session's thread takes it in Message, and a stop that
  // waited for that thread under it stalled both (ExitTarget time-out on
  // the container's side, -5251 on the session's).
  std::string address_ TUVO_GUARDED_BY(lock_), node_ TUVO_GUARDED_BY(lock_);
  int32_t port_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t frameRate_ TUVO_GUARDED_BY(lock_) = 10;
  int32_t period_ TUVO_GUARDED_BY(lock_) = 300;
  // Used on the container's thread only.
  int64_t startMs_ = -1;
  int64_t endMs_ = -1;
};

}  // namespace tuvo::controls
