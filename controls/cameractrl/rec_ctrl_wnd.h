#pragma once
// The camera control's recording window: a hidden child window (id 401)
// that keeps one emergency recording per node and, every second, drops
// those that never got going within 30 s and stops those 5 s past their end.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "controls/cameractrl/rec_session.h"
#include "platform/desktop/window.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

class CMRecCtrlWnd : public desk::Window {
 public:
  static constexpr int kWindowId = 401;
  static constexpr int kTimerId = 1;
  static constexpr int64_t kTimerMs = 1000;

  ~CMRecCtrlWnd() override;

  // The control's error output (EvError); -5003 when empty.
  int32_t SetControl(CMRecSession::ErrorOut out);
  int32_t StartTimer();
  int32_t StopTimer();
  int32_t SetRec(const std::string& address, int32_t port, const std::string& node, int32_t frameRate,
                 int32_t period);
  // Starts every recording and waits (at most the answer wait) for the
  // recorder's answers to new ones; the first failure's code, -5201 for a
  // node the recorder refused (it is dropped: "000000" from then on).
  int32_t StartRec();
  int32_t StopRec(const std::string& node);
  int32_t StopRecAll();
  std::string GetRemaindTime(const std::string& node) const;

  // The timer's pass; public so tests can run it at a time of their choice.
  void OnTimer(int id) override;

  // How long StartRec waits for the recorder's answers (default 3000 ms).
  void SetAnswerWait(int64_t ms) { answerWaitMs_ = ms; }

  // For tests.
  const CMRecSession* Find(const std::string& node) const;
  size_t Count() const { return recordings_.size(); }

 protected:
  void OnDestroy() override { StopRecAll(); }

 private:
  // Hands a finished recording to the retiring thread: its session's end can
  // wait seconds for the service (a refused START is waited out by the
  // session), which the container's thread must not.
  void Retire(std::unique_ptr<CMRecSession> session);
  void RetireLoop();

  CMRecSession::ErrorOut out_;
  Mutex retireMutex_;  // guards retiring_ and stopRetiring_
  std::condition_variable retireWake_;
  std::deque<std::unique_ptr<CMRecSession>> retiring_;
  bool stopRetiring_ = false;
  std::thread retirer_;  // started with the first retired recording; joined by the destructor
  int64_t answerWaitMs_ = 3000;
  // Used on the container's thread only.
  std::map<std::string, std::unique_ptr<CMRecSession>> recordings_;
};

// "%H%M%S" of a span in ms, rounded up to whole seconds; "000000" for a
// negative span.
std::string RemainingText(int64_t spanMs);

}  // namespace tuvo::controls
