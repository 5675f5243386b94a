#pragma once
// The camera control's recording window: a hidden child window (id 401)
// that keeps one emergency recording per node and, every second, drops
// those that never got going within 30 s and stops those 5 s past their end.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controls/cameractrl/rec_session.h"
#include "platform/desktop/window.h"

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
  int32_t StartRec();
  int32_t StopRec(const std::string& node);
  int32_t StopRecAll();
  std::string GetRemaindTime(const std::string& node) const;

  // The timer's pass; public so tests can run it at a time of their choice.
  void OnTimer(int id) override;

  // For tests.
  const CMRecSession* Find(const std::string& node) const;
  size_t Count() const { return recordings_.size(); }

 protected:
  void OnDestroy() override { StopRecAll(); }

 private:
  CMRecSession::ErrorOut out_;
  // Used on the container's thread only.
  std::map<std::string, std::unique_ptr<CMRecSession>> recordings_;
};

// "%H%M%S" of a span in ms, rounded up to whole seconds; "000000" for a
// negative span.
std::string RemainingText(int64_t spanMs);

}  // namespace tuvo::controls
