/*
 * Reads and replaces whole files through POSIX descriptors. Writing goes through a temporary file
 * beside the target that is flushed before it is renamed, so a reader opening the target finds
 * either the old contents or the new, not a mixture. WriteTemporarySibling can also be used alone,
 * in which case the caller must rename or remove the file it returns.
 */
#include "framework/values/config_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace tuvo {
namespace {

// Owns one descriptor and closes it on every return path; a negative value means none is held.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Reports the result of closing, which the destructor cannot. The field is cleared first so the
  // descriptor is not closed a second time.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A single write may take only part of the bytes, so the loop drops what was accepted and
// continues with the rest.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Flushes the folder entry, so that a completed rename also survives a power loss. Failure is
// ignored because the new file is already in place.
void SyncFolder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) ::fsync(fd.Get());
}

}  // namespace

bool FileExists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

// `out` changes only on success. A file of exactly `limit` bytes is accepted; one byte more is
// refused before memory is reserved.
bool ReadFileBounded(const std::filesystem::path& file, std::string& out, size_t limit) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<uint64_t>(info.st_size) > limit) return false;
  std::string bytes;
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The file became shorter after its size was taken; the result is cut to the bytes actually
    // read.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  out = std::move(bytes);
  return true;
}

std::filesystem::path WriteTemporarySibling(const std::filesystem::path& target, std::string_view bytes) {
  // mkstemp replaces the six X's in place, so `pattern` holds the real name afterwards. Staying in
  // the target's folder keeps the rename within one file system.
  std::string pattern = target.string() + ".XXXXXX";
  FileDescriptor fd(::mkstemp(pattern.data()));
  if (fd.Get() < 0) return {};
  const std::filesystem::path temporary = pattern;
  ::fchmod(fd.Get(), S_IRUSR | S_IWUSR);
  if (!WriteAll(fd.Get(), bytes) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return {};
  }
  return temporary;
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  // A file marked read-only keeps its contents: opening it for writing would
  // be refused, and a rename over it must not get round that.
  struct stat info {};
  // The mode bits are tested as well because access() grants root write permission even on a
  // read-only file. A missing target skips the check and is created.
  if (::stat(target.c_str(), &info) == 0 &&
      ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    return false;
  }
  const std::filesystem::path temporary = WriteTemporarySibling(target, bytes);
  if (temporary.empty()) return false;
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return false;
  }
  SyncFolder(target.parent_path());
  return true;
}

}  // namespace tuvo
