#include "platform/named_lock/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/folders/folders.h"

namespace tuvo::platform {
namespace {

bool IsLockName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// The open lock file of `name`, or -1.
int OpenLockFile(std::string_view name) {
  if (!IsLockName(name)) return -1;
  const std::filesystem::path folder = NamedLock::Folder();
  if (!EnsureFolder(folder)) return -1;
  const std::filesystem::path file = folder / std::string(name);
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// LOCK_NB flock, retried on EINTR: 0 taken, 1 held elsewhere, -1 error.
int TryLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? 1 : -1;
  }
}

}  // namespace

std::filesystem::path NamedLock::Folder() { return TuvoRoot() / "run/tuvo/lock"; }

NamedLock::Result NamedLock::Acquire(std::string_view name) {
  Release();
  const int fd = OpenLockFile(name);
  if (fd < 0) return Result::kError;
  const int taken = TryLock(fd);
  if (taken != 0) {
    ::close(fd);
    return taken == 1 ? Result::kHeldElsewhere : Result::kError;
  }
  fd_ = fd;
  return Result::kAcquired;
}

void NamedLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor of the open file frees the lock
  fd_ = -1;
}

bool NamedLock::IsHeld(std::string_view name) {
  const int fd = OpenLockFile(name);
  if (fd < 0) return false;
  const bool held = TryLock(fd) == 1;
  ::close(fd);
  return held;
}

}  // namespace tuvo::platform
