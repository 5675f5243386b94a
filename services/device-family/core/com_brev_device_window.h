#pragma once
// The process's one device window (ComBrevClientWndWin), as the service
// objects reach it. The manager installs it at start and removes it at stop;
// in between any thread may use it through With, which holds it for the
// duration of the call. Remove waits for the calls in progress, so the
// window is never destroyed under a caller, and it is destroyed outside the
// lock: a device session thread that ends with it finds no window instead
// of waiting for itself.
#include <memory>
#include <utility>

#include "platform/sync/annotated_shared_mutex.h"
#include "services/device-family/device/com_brev_client_wnd_win.h"

namespace tuvo {

class ComBrevDeviceWindow {
 public:
  // Runs use(window) while the window exists and returns its answer;
  // `absent` when there is none (before the manager's start, after its stop).
  template <class Use, class Result>
  static Result With(Use&& use, Result absent) {
    ReaderMutexLock lock(mutex_);
    if (!window_) return absent;
    return std::forward<Use>(use)(*window_);
  }
  static bool Exists();

  // The manager's side (tests of objects use them too). Install replaces a
  // window that is still there; the old one is handed back to be destroyed
  // by the caller, outside any lock.
  [[nodiscard]] static std::unique_ptr<ComBrevClientWndWin> Install(std::unique_ptr<ComBrevClientWndWin> window);
  [[nodiscard]] static std::unique_ptr<ComBrevClientWndWin> Remove();

 private:
  static SharedMutex mutex_;
  static std::unique_ptr<ComBrevClientWndWin> window_ TUVO_GUARDED_BY(mutex_);
};

}  // namespace tuvo
