#include "controls/cameractrl/rec_ctrl_wnd.h"

#include <cstdio>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "framework/base/time/clock.h"

namespace tuvo::controls {
namespace {

constexpr int64_t kStartLimitMs = 30000;  // recStart must be out within this
constexpr int64_t kAfterEndMs = 5000;     // stopped this long after its end

}  // namespace

std::string RemainingText(int64_t spanMs) {
  if (spanMs < 0) return "000000";
  const int64_t seconds = (spanMs + 999) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld%02lld%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

CMRecCtrlWnd::~CMRecCtrlWnd() { StopRecAll(); }

int32_t CMRecCtrlWnd::SetControl(CMRecSession::ErrorOut out) {
  if (!out) return kCamNoControl;
  out_ = std::move(out);
  return 0;
}

int32_t CMRecCtrlWnd::StartTimer() {
  SetTimer(kTimerId, kTimerMs);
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
  if (recordings_.count(node) != 0) return 0;  // the first request for a node stands
  auto session = std::make_unique<CMRecSession>(NextRecordingNumber(), out_);
  session->Prepare(address, port, node, frameRate, period);
  recordings_.emplace(node, std::move(session));
  return 0;
}

int32_t CMRecCtrlWnd::StartRec() {
  RecTrace("### REC START_START\n", 0);
  for (auto& [node, session] : recordings_) {
    const int32_t status = session->StartRec();
    if (status != 0) return status;
  }
  return 0;
}

int32_t CMRecCtrlWnd::StopRec(const std::string& node) {
  RecTrace("### REC STOP_STOP\n", 0);
  const auto found = recordings_.find(node);
  if (found == recordings_.end()) return 0;
  const int32_t status = found->second->StopRec();
  if (status != 0) return status;
  recordings_.erase(found);
  return 0;
}

int32_t CMRecCtrlWnd::StopRecAll() {
  RecTrace("### REC ALL_STOP\n", 0);
  for (auto& [node, session] : recordings_) session->StopRec();
  recordings_.clear();
  return 0;
}

std::string CMRecCtrlWnd::GetRemaindTime(const std::string& node) const {
  const auto found = recordings_.find(node);
  if (found == recordings_.end() || found->second->EndMs() < 0) return "000000";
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
    const int32_t state = session.State();
    const bool connecting = state == 1 || state == 2;
    const char* reason = nullptr;
    if (connecting && session.EndMs() < 0) {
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
    it = recordings_.erase(it);
  }
}

}  // namespace tuvo::controls
