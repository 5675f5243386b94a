#pragma once
// Named locks between processes: a file below <TUVO_ROOT>/run/tuvo/lock/
// held with flock. The kernel frees the lock when its holder ends, however
// it ends, so a crashed program never blocks the next start.
#include <filesystem>
#include <string>
#include <string_view>

namespace tuvo::platform {

class NamedLock {
 public:
  enum class Result {
    kAcquired,
    kHeldElsewhere,  // another holder has it (another process, or another object here)
    kError,          // bad name or the lock file cannot be opened
  };

  NamedLock() = default;
  ~NamedLock() { Release(); }
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock of `name` without waiting. A name is one file name:
  // letters, digits and "._-" only.
  Result Acquire(std::string_view name);
  void Release();
  bool Held() const { return fd_ >= 0; }
  // What failed in the last Acquire that returned kError ("cannot make the
  // lock folder /run/tuvo/lock: Permission denied"); empty otherwise.
  const std::string& Error() const { return error_; }

  // Whether someone holds the lock of `name` now (without taking it).
  static bool IsHeld(std::string_view name);
  static std::filesystem::path Folder();

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace tuvo::platform
