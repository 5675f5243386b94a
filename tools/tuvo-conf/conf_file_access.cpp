/*
 * Reads and writes whole files for a command line tool and turns each failure into a sentence for
 * the operator. ReadInput looks at the kind and size of the file first and then reads with the
 * same limit, since the file can change in between. WriteOutput has two ways: replacing through
 * WriteFileAtomically, or moving a temporary sibling to a name that must still be free.
 */
#include "conf_file_access.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/values/config/config_file_io.h"
#include "platform/registry/store_io.h"

namespace tuvo::conf_tool {

// Only exact multiples are shortened: 67108864 gives "64 MiB", 67108865 gives "67108865 bytes". A
// size just over a limit thus never reads like the limit itself.
std::string SizeText(unsigned long long bytes) {
  constexpr unsigned long long kMiB = 1024 * 1024;
  if (bytes % kMiB == 0 && bytes >= kMiB) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool ReadInput(const std::filesystem::path& file, size_t limit, std::string& out, std::string& reason) {
  const std::string prefix = "cannot read " + file.string() + ": ";
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(file.c_str(), &info) != 0) {
    reason = prefix + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = prefix + "it is a folder, not a file";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = prefix + "not a regular file (a device, pipe or socket)";
    return false;
  }
  if (static_cast<unsigned long long>(info.st_size) > limit) {
    reason = prefix + "it holds " + SizeText(static_cast<unsigned long long>(info.st_size)) + ", more than the " +
             SizeText(limit) + " a configuration file may have";
    return false;
  }
  std::string error;
  // Missing and too large can still turn up here, when the file was removed or grew after the stat
  // above.
  switch (platform::ReadBoundedFile(file, limit, out, error)) {
    case platform::ReadResult::kOk:
      return true;
    case platform::ReadResult::kMissing:
      reason = prefix + std::strerror(ENOENT);
      return false;
    case platform::ReadResult::kTooLarge:
      reason = prefix + "it grew past the " + SizeText(limit) + " a configuration file may have";
      return false;
    case platform::ReadResult::kIoError:
      reason = error;
      return false;
  }
  return false;
}

bool WriteOutput(const std::filesystem::path& target, std::string_view bytes, bool replace, std::string& reason) {
  if (replace) {
    if (WriteFileAtomically(target, bytes)) return true;
    reason = "cannot write " + target.string() + " (read-only, or the folder is not writable)";
    return false;
  }
  const std::filesystem::path temporary = WriteTemporarySibling(target, bytes);
  if (temporary.empty()) {
    reason = "cannot write in the folder of " + target.string();
    return false;
  }
  int error = 0;
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Saved at once, because later calls may overwrite errno.
  error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the flag: a hard link refuses an existing name too.
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      ::unlink(temporary.c_str());
      return true;
    }
    // The link's error replaces the rename's, so an existing target ends in the --force message on
    // this path too.
    error = errno;
  }
  // The temporary file is removed on both failing paths; a failure to remove it is ignored so that
  // the first error is the one reported.
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  reason = error == EEXIST ? target.string() + " exists (--force replaces it)"
                           : "cannot write " + target.string() + ": " + std::strerror(error);
  return false;
}

}  // namespace tuvo::conf_tool
