// Window timers by id on the framework clock. One Qt timer wakes the user-
// interface thread for the earliest due window timer; while the clock is
// stopped or scaled by a test it looks every few milliseconds instead, so a
// test that moves the clock sees its timers fire at once.
#include <QTimer>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/window_registry.h"

namespace tuvo::desk {
namespace {

struct TimerEntry {
  int64_t intervalMs = 0;
  int64_t dueTick = 0;
};

// UI thread only, like the windows whose timers it runs.
class TimerService {
 public:
  static TimerService& Get() {
    // Never destroyed: its Qt timer must not outlive the application's end
    // in a static destructor.
    static TimerService* service = new TimerService();
    return *service;
  }

  void Set(WindowHandle handle, int id, int64_t intervalMs) {
    timers_[{handle, id}] = TimerEntry{intervalMs, Clock::TickMs() + intervalMs};
    Schedule();
  }

  bool Kill(WindowHandle handle, int id) {
    const bool found = timers_.erase({handle, id}) != 0;
    Schedule();
    return found;
  }

  bool AnyDue() const {
    const int64_t now = Clock::TickMs();
    return std::any_of(timers_.begin(), timers_.end(), [now](const auto& entry) { return entry.second.dueTick <= now; });
  }

  void KillAll(WindowHandle handle) {
    std::erase_if(timers_, [handle](const auto& entry) { return entry.first.first == handle; });
    Schedule();
  }

 private:
  TimerService() {
    wake_.setSingleShot(true);
    wake_.callOnTimeout([this] { Fire(); });
  }

  void Schedule() {
    if (timers_.empty()) {
      wake_.stop();
      return;
    }
    int64_t due = INT64_MAX;
    for (const auto& [key, entry] : timers_) due = std::min(due, entry.dueTick);
    const int64_t wait = Clock::IsRealTime() ? std::clamp<int64_t>(due - Clock::TickMs(), 0, 60000)
                                             : std::chrono::milliseconds(Clock::kSlice).count();
    wake_.start(static_cast<int>(wait));
  }

  void Fire() {
    const int64_t now = Clock::TickMs();
    std::vector<std::pair<WindowHandle, int>> due;
    for (auto& [key, entry] : timers_) {
      if (entry.dueTick <= now) {
        // Late timers fire once, not once per missed interval.
        entry.dueTick = now + entry.intervalMs;
        due.push_back(key);
      }
    }
    for (const auto& [handle, id] : due) {
      // An earlier handler may have killed this timer or ended its window.
      if (timers_.count({handle, id}) != 0) DeliverTimer(handle, id);
    }
    Schedule();
  }

  std::map<std::pair<WindowHandle, int>, TimerEntry> timers_;
  QTimer wake_;
};

}  // namespace

void SetWindowTimer(WindowHandle handle, int id, int64_t intervalMs) { TimerService::Get().Set(handle, id, intervalMs); }

bool KillWindowTimer(WindowHandle handle, int id) { return TimerService::Get().Kill(handle, id); }

bool AnyWindowTimerDue() { return TimerService::Get().AnyDue(); }

void KillWindowTimers(WindowHandle handle) {
  if (DesktopApp::IsUiThread()) TimerService::Get().KillAll(handle);
}

}  // namespace tuvo::desk
