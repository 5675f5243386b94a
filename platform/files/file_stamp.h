#pragma once
// What tells one version of a file from the next without reading it, for
// callers that read a file again and again on the chance it changed.
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tuvo::platform {

struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  // The version was older than the file system's timestamps can tell apart
  // when it was read: a later write changes the stamp. A version read while
  // young may be written again within one timestamp tick at the same size,
  // so it must be read again.
  bool settled = false;
  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs && changedNs == other.changedNs;
  }
};

// The stamp of the regular file at `path` (links followed); nothing for
// anything else or when it cannot be had. Taken before the file is read, so
// that `settled` speaks of the version read after it. The real clock, not
// the clock seam: it is compared with the file system's own times.
inline std::optional<FileStamp> StampOf(const std::string& path) {
  constexpr int64_t kSettledNs = int64_t{2} * 1000 * 1000 * 1000;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  FileStamp stamp;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs = ns(info.st_mtim);
  stamp.changedNs = ns(info.st_ctim);
  const int64_t youngest = stamp.modifiedNs > stamp.changedNs ? stamp.modifiedNs : stamp.changedNs;
  stamp.settled = ns(now) - youngest >= kSettledNs;
  return stamp;
}

}  // namespace tuvo::platform
