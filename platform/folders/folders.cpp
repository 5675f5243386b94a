/*
 * Builds folder paths below one root and reads the name of the running program. Names and relative
 * paths go through SplitLevels, so both kinds of separator and stray empty levels are treated
 * alike everywhere. The program and data folders also pass a containment check, while the settings
 * folder has a fixed tail and is cached under a mutex.
 */
#include "platform/folders/folders.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/sync/annotated_mutex.h"

namespace tuvo::platform {
namespace {

constexpr std::string_view kDefaultName = "tuvo";

std::vector<std::string_view> SplitLevels(std::string_view text) {
  std::vector<std::string_view> levels;
  size_t start = 0;
  // The bound is <= so that a start equal to the size is still a valid, empty level. "a/b" gives a
  // (0 to 1) and b (2 to 3), then start is 4 and the loop ends; the views point into the caller's
  // text.
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view level = text.substr(start, end - start);
    if (!level.empty() && level != ".") levels.push_back(level);
    start = end + 1;
  }
  return levels;
}

// A folder name taken from settings must stay below the folder it names.
bool IsContainedName(std::string_view name) {
  const auto levels = SplitLevels(name);
  if (levels.empty()) return false;
  for (std::string_view level : levels) {
    // One ".." refuses the whole name, even where the path would have come back inside, as in
    // "a/../b".
    if (level == "..") return false;
  }
  return true;
}

std::filesystem::path NamedFolder(std::string_view parent, std::string_view name) {
  if (!IsContainedName(name)) name = kDefaultName;
  return JoinPath(JoinPath(TuvoRoot(), parent), name);
}

}  // namespace

std::filesystem::path TuvoRoot() {
  const char* root = std::getenv("TUVO_ROOT");
  if (root == nullptr || *root == '\0') return "/";
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(root, ec);
  // Making a path absolute needs the working folder; when that cannot be read, the root is used as
  // given.
  return ec ? std::filesystem::path(root) : absolute;
}

std::filesystem::path ProgramFolder(std::string_view name) { return NamedFolder("opt", name); }

std::filesystem::path DataFolder(std::string_view name) { return NamedFolder("var/opt", name); }

std::filesystem::path SettingsFolder() {
  // Every read of a setting asks for it: made again only when TUVO_ROOT
  // changes (always for a relative root, which follows the working folder).
  static Mutex mutex;
  static std::optional<std::string> madeFor;  // under mutex, as made
  static std::filesystem::path made;
  const char* root = std::getenv("TUVO_ROOT");
  const std::string_view given = root != nullptr ? root : "";
  // An empty root means "/" and an absolute one stands by itself, so neither depends on the
  // working folder and both can be cached.
  const bool keep = given.empty() || given.front() == '/';
  MutexLock lock(mutex);
  // The returned copy is made before the lock is released, so another thread cannot change the
  // path halfway through.
  if (keep && madeFor && *madeFor == given) return made;
  made = JoinPath(TuvoRoot(), "etc/opt/tuvo/registry");
  madeFor = keep ? std::optional<std::string>(given) : std::nullopt;
  return made;
}

std::filesystem::path JoinPath(const std::filesystem::path& base, std::string_view relative) {
  std::filesystem::path joined = base;
  // The operator /= starts over at an absolute operand. Levels hold no separator, so "/etc" is
  // appended as "etc".
  for (std::string_view level : SplitLevels(relative)) joined /= std::filesystem::path(level);
  return joined;
}

bool EnsureFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  // This confirms that a folder is really there, and a failed check gives false instead of an
  // exception.
  return std::filesystem::is_directory(folder, ec);
}

std::string ProgramBaseName(const std::filesystem::path& executable) {
  std::string name = executable.filename().string();
  constexpr std::string_view kSuffix = ".exe";
  // The strict comparison keeps a file called just ".exe" (4 characters, not more than 4) from
  // becoming an empty name.
  if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) name.resize(name.size() - kSuffix.size());
  return name;
}

std::string ExecutableBaseName() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : ProgramBaseName(exe);
}

}  // namespace tuvo::platform
