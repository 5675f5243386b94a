/*
 * Turns a configuration tree into XML text without user or password nodes and puts that text in
 * place of a file in one step. ExportCache runs the whole path: SanitisedCopy, CacheText, then
 * WriteCache, which repeats WriteWhole until a try succeeds. CacheText and WriteCache can also be
 * called apart, so building the text need not wait for a slow write.
 */
#include "services/discovery/discovery_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo::discovery {
namespace {

bool NamesPassword(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("pass") != std::string::npos;
}

// Matches are deleted after the loop, since a deletion inside it would disturb the child positions
// it walks by.
void DropPasswords(UtilValues& tree, int32_t id) {
  std::vector<int32_t> doomed;
  const int32_t count = tree.GetSizeOfChildlen(id);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t child = tree.GetChildId(id, i);
    if (child < 0) continue;
    if (NamesPassword(tree.GetNodeName(child).Str())) {
      doomed.push_back(child);
    } else {
      DropPasswords(tree, child);
    }
  }
  for (const int32_t child : doomed) tree.DeleteNode(child);
}

bool WriteWhole(const std::string& bytes, const std::filesystem::path& file) {
  const std::filesystem::path temporary = file.string() + ".tmp";
  // O_NOFOLLOW fails the open when the temporary name is a symbolic link. The umask can narrow
  // this mode, hence the fchmod.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd < 0) return false;
  ::fchmod(fd, 0640);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Synced before the rename, so the final name is not given to data still unwritten.
  const bool ok = written == bytes.size() && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

UtilValues SanitisedCopy(const UtilValues& tree) {
  UtilValues copy = tree.CopyTree(0);
  if (!copy.HasImplementation()) return copy;
  const int32_t users = copy.GetId(PathText("/users"));
  if (users > 0) copy.DeleteNode(users);
  DropPasswords(copy, 0);
  return copy;
}

bool CacheText(const UtilValues& tree, std::string& text) {
  UtilValues clean = SanitisedCopy(tree);
  UtilValuesIO io(0, 0, kMakeOwning);
  return clean.HasImplementation() && io.SaveMemory(clean, text, true);
}

bool ExportCache(const UtilValues& tree, const std::filesystem::path& file, int32_t attempts, int32_t pauseMs) {
  std::string text;
  return CacheText(tree, text) && WriteCache(text, file, attempts, pauseMs);
}

bool WriteCache(const std::string& text, const std::filesystem::path& file, int32_t attempts, int32_t pauseMs) {
  // With 100 attempts and 50 ms, a lasting failure sleeps 99 times, 4,950 ms, before false.
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) Clock::SleepMs(pauseMs);
    if (WriteWhole(text, file)) return true;
  }
  return false;
}

}  // namespace tuvo::discovery
