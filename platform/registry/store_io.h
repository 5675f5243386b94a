#pragma once
// File operations of the settings store: bounded reads, atomic replacement,
// folder creation with fixed modes, and the writers' lock.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tuvo::platform {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

enum class ReadResult { kOk, kMissing, kTooLarge, kIoError };

// Reads all of `file` when it holds at most `maxBytes`; `error` explains
// kIoError. Nothing is allocated before the size is checked.
ReadResult ReadBoundedFile(const std::filesystem::path& file, size_t maxBytes, std::string& out,
                           std::string& error);

// Replaces `file` with `bytes` so that a reader sees the old or the new
// content, never a mix: a temporary file in the same folder is written,
// given `mode`, synced and renamed over `file`; then the folder is synced.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode,
                           std::string& error);

// Creates `folder` and its missing parents; folders made here get exactly
// `mode`, whatever the umask.
bool MakeFolders(const std::filesystem::path& folder, unsigned mode, std::string& error);

// An exclusive advisory lock (flock) on `lockFile`, created when missing.
// It excludes other holders in this and in other processes; it ends with
// the object.
class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::filesystem::path& lockFile);
  bool locked() const { return fd_.valid(); }
  const std::string& error() const { return error_; }

 private:
  UniqueFd fd_;
  std::string error_;
};

}  // namespace tuvo::platform
