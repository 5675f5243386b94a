/*
 * Carries each recording from request to end, in a map keyed by node. SetRec files a session,
 * StartRec sends the requests and waits for the answers, and the timer pass removes sessions that
 * failed or ran out. A session leaving the map is stopped first and then handed to Retire, whose
 * thread waits for its end and destroys it. The map needs no lock because one thread uses it; only
 * the retiring queue and its stop flag are shared.
 */
#include "controls/cameractrl/rec_ctrl_wnd.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "platform/clock/clock.h"

namespace tuvo::controls {
namespace {

constexpr int64_t kStartLimitMs = 30000;  // recStart must be out within this
constexpr int64_t kAfterEndMs = 5000;     // stopped this long after its end
// A retired session ends within the session's start and logout time-outs.
constexpr int32_t kRetireWaitMs = 10000;

}  // namespace

std::string RemainingText(int64_t spanMs) {
  // Hours are not wrapped at 24. 3599001 ms round up to 3600 s and give "010000"; 1 ms gives
  // "000001".
  if (spanMs < 0) return "000000";
  const int64_t seconds = (spanMs + 999) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld%02lld%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

CMRecCtrlWnd::~CMRecCtrlWnd() {
  // Has to come before stopRetiring_ is set: once the loop has seen the flag with an empty queue
  // it returns, and a session queued later would find no thread to end it.
  StopRecAll();
  {
    MutexLock guard(retireMutex_);
    stopRetiring_ = true;
  }
  retireWake_.notify_all();
  if (retirer_.joinable()) retirer_.join();
}

void CMRecCtrlWnd::Retire(std::unique_ptr<CMRecSession> session) {
  {
    MutexLock guard(retireMutex_);
    retiring_.push_back(std::move(session));
    // The thread starts while retireMutex_ is held and the session is already queued, so its first
    // look at the queue finds work.
    if (!retirer_.joinable()) retirer_ = std::thread([this] { RetireLoop(); });
  }
  retireWake_.notify_all();
}

void CMRecCtrlWnd::RetireLoop() {
  UniqueMutexLock guard(retireMutex_);
  for (;;) {
    retireWake_.wait(guard.Native(), [this] { return stopRetiring_ || !retiring_.empty(); });
    if (retiring_.empty()) return;  // stopping, and all are gone
    std::unique_ptr<CMRecSession> next = std::move(retiring_.front());
    retiring_.pop_front();
    // Unlocked while waiting and destroying, both of which can take seconds; otherwise Retire
    // would block the container's thread on retireMutex_.
    guard.unlock();
    next->AwaitEnd(kRetireWaitMs);
    next.reset();
    guard.lock();
  }
}

// Each session copies out_ when SetRec creates it, so a later SetControl reaches new recordings
// only.
int32_t CMRecCtrlWnd::SetControl(CMRecSession::ErrorOut out) {
  if (!out) return kCamNoControl;
  out_ = std::move(out);
  return 0;
}

int32_t CMRecCtrlWnd::StartTimer() {
  SetTimer(kTimerId, kTimerMs);
  // Clears requests filed earlier too, so SetRec has to follow StartTimer.
  StopRecAll();
  return 0;
}

int32_t CMRecCtrlWnd::StopTimer() {
  KillTimer(kTimerId);
  StopRecAll();
  return 0;
}

int32_t CMRecCtrlWnd::SetRec(const std::string& address, int32_t port, const std::string& node, int32_t frameRate,
                             int32_t period) {
  // A node filed with 60 s and then with 300 s keeps 60 s; StopRec must remove it before new
  // values take effect.
  if (recordings_.count(node) != 0) return 0;  // the first request for a node stands
  auto session = std::make_unique<CMRecSession>(NextRecordingNumber(), out_);
  session->Prepare(address, port, node, frameRate, period);
  recordings_.emplace(node, std::move(session));
  return 0;
}

int32_t CMRecCtrlWnd::StartRec() {
  RecTrace("### REC START_START\n", 0);
  // Every recording is started, also after one failed: one camera the
  // recorder does not know must not leave the others unrecorded.
  int32_t first = 0;
  std::vector<CMRecSession*> asked;
  for (auto& [node, session] : recordings_) {
    // Read before StartRec changes the state. A session already in state 3 is only renewed and has
    // no START answer to wait for.
    const bool fresh = session->State() != 3;
    const int32_t status = session->StartRec();
    if (status != 0 && first == 0) first = status;
    if (status == 0 && fresh) asked.push_back(session.get());
  }
  // The recorder's answers to the new START requests, so that a node it
  // refuses is known (and answers "000000") when this returns. All were sent
  // at once: the wait is one answer time, not one per camera.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerWaitMs_);
  for (CMRecSession* session : asked) {
    // Only a refusal counts as failure here. A session still in state 1 at the deadline stays in
    // the map, and the timer pass judges it later.
    if (session->WaitForAnswer(deadline) == CMRecSession::kRefused && first == 0) first = kCamStartFailed;
  }
  return first;
}

int32_t CMRecCtrlWnd::StopRec(const std::string& node) {
  RecTrace("### REC STOP_STOP\n", 0);
  const auto found = recordings_.find(node);
  if (found == recordings_.end()) return 0;
  const int32_t status = found->second->StopRec();
  // The recording stays in the map after a failed stop. Unless the lock failed, its state is 0 and
  // its end -1 by now, so a second call returns 0 and retires it, or the next timer pass does.
  if (status != 0) return status;
  Retire(std::move(found->second));
  recordings_.erase(found);
  return 0;
}

int32_t CMRecCtrlWnd::StopRecAll() {
  RecTrace("### REC ALL_STOP\n", 0);
  for (auto& [node, session] : recordings_) {
    session->StopRec();
    Retire(std::move(session));
  }
  recordings_.clear();
  return 0;
}

std::string CMRecCtrlWnd::GetRemaindTime(const std::string& node) const {
  const auto found = recordings_.find(node);
  // A refused session keeps its end time until the timer pass removes it, so its state must be
  // checked as well.
  if (found == recordings_.end() || found->second->EndMs() < 0 || found->second->State() == CMRecSession::kRefused)
    return "000000";
  return RemainingText(found->second->EndMs() - Clock::WallMs());
}

const CMRecSession* CMRecCtrlWnd::Find(const std::string& node) const {
  const auto found = recordings_.find(node);
  return found == recordings_.end() ? nullptr : found->second.get();
}

void CMRecCtrlWnd::OnTimer(int id) {
  if (id != kTimerId) return;
  const int64_t now = Clock::WallMs();
  for (auto it = recordings_.begin(); it != recordings_.end();) {
    CMRecSession& session = *it->second;
    // Read once, because the session's thread may change the state during the pass.
    const int32_t state = session.State();
    const bool connecting = state == 1 || state == 2;
    const char* reason = nullptr;
    if (state == CMRecSession::kRefused) {
      reason = "### REC TIMER START REFUSED\n";
    } else if (connecting && session.EndMs() < 0) {
      reason = "### REC TIMER END TIME FAILED\n";
    } else if (connecting && session.StartMs() < 0) {
      reason = "### REC TIMER CNCT TIME FAILED\n";
    } else if (connecting && session.StartMs() + kStartLimitMs < now) {
      reason = "### REC TIMER TIMEOUT FAILED\n";
    } else if (session.EndMs() < 0 || session.EndMs() + kAfterEndMs < now) {
      reason = "### REC END TIMER NORMAL\n";
    }
    if (reason == nullptr) {
      ++it;
      continue;
    }
    RecTrace(reason, 0);
    session.StopRec();
    Retire(std::move(it->second));
    it = recordings_.erase(it);
  }
}

}  // namespace tuvo::controls
