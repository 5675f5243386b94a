/*
 * Wraps the POSIX calls that read, replace and lock the store's files. Failures come back as a
 * result plus a message, mostly built from errno, and a read, write or flock that a signal
 * interrupts is repeated. Replacement keeps a fixed order of temporary file, fsync, rename and
 * folder fsync, so the final name only ever points at content already synced. UniqueFd holds the
 * descriptors, so early returns close them.
 */
#include "platform/registry/store_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/registry/store_text.h"

namespace tuvo::platform {
namespace {

std::string Describe(const std::filesystem::path& path, const char* action) {
  // Saved first, because building the strings below may change errno.
  const int error = errno;
  return std::string(action) + " " + MessageText(path.string()) + ": " + std::strerror(error);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than offered: of 10 bytes with 4 taken, the loop offers the last
    // 6 again.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool SyncFolder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  // With -1 here the destructor does nothing, so the caller must close the returned descriptor.
  fd_ = -1;
  return fd;
}

ReadResult ReadBoundedFile(const std::filesystem::path& file, size_t maxBytes, std::string& out,
                           std::string& error) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return ReadResult::kMissing;
    error = Describe(file, "cannot open");
    return ReadResult::kIoError;
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the answer holds for the file being read even if
  // another is renamed over it.
  if (::fstat(fd.get(), &info) != 0) {
    error = Describe(file, "cannot stat");
    return ReadResult::kIoError;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a regular file: " + file.string();
    return ReadResult::kIoError;
  }
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return ReadResult::kTooLarge;
  // Read one byte past the size seen, so a file that grew is still refused.
  std::string bytes(static_cast<size_t>(info.st_size) + 1, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = Describe(file, "cannot read");
      return ReadResult::kIoError;
    }
    // End of file; an empty file stops here at once with filled at 0.
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > maxBytes) return ReadResult::kTooLarge;
  bytes.resize(filled);
  out = std::move(bytes);
  return ReadResult::kOk;
}

bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode,
                           std::string& error) {
  // The same folder means the same file system, which rename needs.
  std::string temp = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) {
    error = Describe(temp, "cannot create");
    return false;
  }
  // mkostemp creates the file with mode 0600, so the wanted mode is set before the file gets its
  // final name.
  const bool written = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && WriteAll(fd.get(), bytes) &&
                       ::fsync(fd.get()) == 0;
  if (!written) {
    error = Describe(temp, "cannot write");
    ::unlink(temp.c_str());
    return false;
  }
  // release keeps the destructor from closing the number twice, and a failed close still stops the
  // rename.
  if (::close(fd.release()) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
    error = Describe(file, "cannot replace");
    ::unlink(temp.c_str());
    return false;
  }
  if (!SyncFolder(file.parent_path())) {
    error = Describe(file.parent_path(), "cannot sync");
    return false;
  }
  return true;
}

bool MakeFolders(const std::filesystem::path& folder, unsigned mode, std::string& error) {
  std::filesystem::path partial;
  // For "/a/b" the levels are "/", "a" and "b", so partial grows from "/" to "/a" to "/a/b".
  for (const auto& level : folder) {
    partial /= level;
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) == 0) {
      // mkdir's mode is cut by the umask, chmod's is not; folders that already existed keep their
      // mode.
      if (::chmod(partial.c_str(), static_cast<mode_t>(mode)) != 0) {
        error = Describe(partial, "cannot set the mode of");
        return false;
      }
      continue;
    }
    if (errno != EEXIST) {
      error = Describe(partial, "cannot create");
      return false;
    }
    struct stat info {};
    if (::stat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      error = "not a folder: " + partial.string();
      return false;
    }
  }
  return true;
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lockFile) {
  UniqueFd fd(::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    error_ = Describe(lockFile, "cannot open");
    return;
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = Describe(lockFile, "cannot lock");
      return;
    }
  }
  // Reached only with the lock held; after a failure fd_ stays -1 and locked() is false.
  fd_ = std::move(fd);
}

}  // namespace tuvo::platform
