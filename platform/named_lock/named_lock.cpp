/*
 * Takes, probes and frees locks between processes with flock on one file per name. Acquire and
 * IsHeld share the same two steps, OpenLockFile and TryLock, and differ in what they do with the
 * descriptor: Acquire keeps it in fd_ as long as the lock is held, IsHeld closes it at once.
 */
#include "platform/named_lock/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/folders/folders.h"

namespace tuvo::platform {
namespace {

bool IsLockName(std::string_view name) {
  // "." and ".." would pass the character check below but name folders, so they are refused by
  // themselves.
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// The open lock file of `name`, or -1 with what failed in `error`.
int OpenLockFile(std::string_view name, std::string& error) {
  if (!IsLockName(name)) {
    error = "bad lock name \"" + std::string(name) + "\"";
    return -1;
  }
  const std::filesystem::path folder = NamedLock::Folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    error = "cannot make the lock folder " + folder.string() + ": " + (ec ? ec.message() : "not a folder");
    return -1;
  }
  const std::filesystem::path file = folder / std::string(name);
  // The lock belongs to the open file, so a descriptor inherited across exec would keep it held
  // after our close; O_CLOEXEC prevents that. O_NOFOLLOW makes the open fail when the name is a
  // symbolic link.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) error = "cannot open the lock file " + file.string() + ": " + std::strerror(errno);
  return fd;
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
  // Whatever was held goes first, so an object holds at most one lock and a failed call leaves it
  // holding none. Taking the same name again would otherwise collide with our own older
  // descriptor.
  Release();
  error_.clear();
  const int fd = OpenLockFile(name, error_);
  if (fd < 0) return Result::kError;
  const int taken = TryLock(fd);
  if (taken != 0) {
    if (taken == -1) error_ = "cannot lock " + (Folder() / std::string(name)).string() + ": " + std::strerror(errno);
    ::close(fd);
    return taken == 1 ? Result::kHeldElsewhere : Result::kError;
  }
  fd_ = fd;
  return Result::kAcquired;
}

void NamedLock::Release() {
  // The file stays on disk. Removing it could let one process lock the old file while another
  // locks a new one of the same name.
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor of the open file frees the lock
  fd_ = -1;
}

bool NamedLock::IsHeld(std::string_view name) {
  std::string error;
  const int fd = OpenLockFile(name, error);
  if (fd < 0) return false;
  // Only 1 counts as held. If the probe got the lock, the close below gives it back; errors read
  // as not held.
  const bool held = TryLock(fd) == 1;
  ::close(fd);
  return held;
}

}  // namespace tuvo::platform
