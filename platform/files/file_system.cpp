/*
 * Stateless wrappers over POSIX calls that report failure through the return value: an empty
 * optional from the space queries, false from the rest.
 */
#include "platform/files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace tuvo::platform {

std::optional<uint64_t> FreeBytes(const std::string& path) {
  struct statvfs info {};
  if (path.empty() || ::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // Block counts are in units of f_frsize, not f_bsize; 1000 blocks of 4096 give 4096000 bytes.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

std::optional<uint64_t> TotalBytes(const std::string& path) {
  struct statvfs info {};
  if (path.empty() || ::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.f_blocks) * static_cast<uint64_t>(info.f_frsize);
}

bool MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  partial.reserve(path.size());
  // Runs one step past the end so the last component is made too: "a/b" makes "a", then "a/b".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && partial != "/") {
        // EEXIST also comes back when a plain file has the name, so the stat below decides.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
      }
    }
    if (i < path.size()) partial.push_back(path[i]);
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd and closedir closes it; only the failure path closes it
  // directly.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    EntryKind kind = EntryKind::kOther;
    // An entry that vanishes before this call stays listed as kOther.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode)) kind = EntryKind::kFile;
      if (S_ISDIR(st.st_mode)) kind = EntryKind::kFolder;
    }
    entries.push_back({name, kind});
  }
  ::closedir(dir);
  return true;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool RemoveFolder(const std::string& path) {
  // Fails while the folder still has entries, so callers empty it first.
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace tuvo::platform
