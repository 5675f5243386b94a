/*
 * Guards the single window pointer: Exists shares the lock with running calls, while Install and
 * Remove take it exclusively and so wait for them.
 */
#include "services/device-family/core/com_brev_device_window.h"

#include <mutex>

namespace tuvo {

SharedMutex ComBrevDeviceWindow::mutex_;
std::unique_ptr<ComBrevClientWndWin> ComBrevDeviceWindow::window_;

bool ComBrevDeviceWindow::Exists() {
  ReaderMutexLock lock(mutex_);
  return window_ != nullptr;
}

std::unique_ptr<ComBrevClientWndWin> ComBrevDeviceWindow::Install(std::unique_ptr<ComBrevClientWndWin> window) {
  WriterMutexLock lock(mutex_);
  // The old window leaves through the return value, so its destructor runs in the caller.
  return std::exchange(window_, std::move(window));
}

std::unique_ptr<ComBrevClientWndWin> ComBrevDeviceWindow::Remove() {
  WriterMutexLock lock(mutex_);
  return std::exchange(window_, nullptr);
}

}  // namespace tuvo
