#include "framework/values/config/config_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/registry/store_io.h"

namespace tuvo {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool FileExists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

bool ReadFileBounded(const std::filesystem::path& file, std::string& out, size_t limit) {
  std::string error;
  return platform::ReadBoundedFile(file, limit, out, error) == platform::ReadResult::kOk;
}

std::filesystem::path WriteTemporarySibling(const std::filesystem::path& target, std::string_view bytes) {
  std::string pattern = target.string() + ".XXXXXX";
  platform::UniqueFd fd(::mkstemp(pattern.data()));
  if (!fd.valid()) return {};
  const std::filesystem::path temporary = pattern;
  ::fchmod(fd.get(), S_IRUSR | S_IWUSR);
  if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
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
  if (::stat(target.c_str(), &info) == 0 &&
      ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    return false;
  }
  // A bare file name is in the current folder, which is the one to sync.
  const std::filesystem::path file = target.has_parent_path() ? target : std::filesystem::path(".") / target;
  std::string error;
  return platform::ReplaceFileAtomically(file, bytes, S_IRUSR | S_IWUSR, error);
}

}  // namespace tuvo
