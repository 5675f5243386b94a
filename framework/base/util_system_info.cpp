/*
 * Gathers the process's paths, names and settings key once, at construction, and afterwards
 * answers from those members. Integer settings are the exception: they go back to the store on
 * each call. Temporary file creation and changes of the system name are serialized by one lock,
 * and the clock counts from a base taken at the end of Init.
 */
#include "framework/base/util_system_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "framework/base/base_lock_convention.h"
#include "framework/base/clock.h"
#include "framework/base/program_identity.h"
#include "framework/base/trace_scope.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

constexpr int32_t kTmpAttempts = 9;

// The trailing slash lets callers append a bare file name, as CreateTmpFileName does with
// logPath_.
std::string AsFolder(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.empty() || text.back() != '/') text.push_back('/');
  return text;
}

// Temporary files are made in the log folder; nobody but the program's own
// user may add names there, so an exclusive create cannot be raced.
void MakePrivate(const std::filesystem::path& folder) {
  // Only the two write bits are removed, so mode 0777 becomes 0755. The error code overload keeps
  // a failure from throwing out of the constructor.
  std::error_code ec;
  std::filesystem::permissions(folder, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove, ec);
}

// An empty stored value counts as missing and gives the fallback.
std::string SystemNameSetting(const std::string& fallback) {
  std::string value;
  if (platform::GetString(InstallationSettingsKey(), UtilSystemInfoWin::kSystemNameSetting, value).ok() &&
      !value.empty()) {
    return value;
  }
  return fallback;
}

}  // namespace

UtilSystemInfoWin::UtilSystemInfoWin(int32_t argument) : UtilSystemInfo(ImplementationRole{}) {
  systemName_ = SystemNameSetting(kDefaultSystemName);
  Init(argument);
}

void UtilSystemInfoWin::Init(int32_t argument) {
  log_.SetName(BaseString("UtilSystemInfo"));
  TraceScope trace(log_, "UtilSystemInfoWin::init(%d)", argument);

  std::error_code ec;
  // On failure the link reads as an empty path, leaving modulePath_ empty.
  modulePath_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  programName_ = ProgramBaseName();
  settingsKey_ = ProgramSettingsKey();

  std::string folderName = "tuvo";
  std::string path;
  // A setting of 19 characters is still taken; one of 20 leaves the folder name at "tuvo".
  if (platform::GetString(settingsKey_, "path", path).ok() && path.size() <= kMaxPathSetting) folderName = path;

  const std::filesystem::path data = platform::DataFolder(folderName);
  confPath_ = AsFolder(platform::ProgramFolder(folderName) / "conf");
  dataPath_ = AsFolder(data);
  logPath_ = AsFolder(data / "log");
  platform::EnsureFolder(data / "conf");
  platform::EnsureFolder(data / "log");
  MakePrivate(data / "log");

  clockBase_ = Clock::TickMs();
}

int32_t UtilSystemInfoWin::GetRegValue(const char* name, int32_t def, int32_t minimum, int32_t maximum) {
  int32_t value = def;
  uint32_t stored = 0;
  // The stored bits are reread as signed, so 0xFFFFFFFF becomes -1 before the limits apply. The
  // default is limited too: 50 with a range of 1 to 10 gives 10.
  if (name != nullptr && platform::GetDword(settingsKey_, name, stored).ok()) value = static_cast<int32_t>(stored);
  if (value > maximum) value = maximum;
  if (value < minimum) value = minimum;
  return value;
}

int32_t UtilSystemInfoWin::GetTickTime() {
  // The result reaches 0 once 120001 ms have passed. Narrowing through unsigned types keeps the
  // low 32 bits.
  const int64_t ms = Clock::TickMs() - clockBase_ + kClockStart;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

BaseString UtilSystemInfoWin::CreateTmpFileName() {
  TraceScope trace(log_, "UtilSystemInfoWin::CreateTmpFileName()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 8)) return BaseString();
  std::random_device random;
  for (int32_t attempt = 0; attempt < kTmpAttempts; ++attempt) {
    const auto number = static_cast<int32_t>(random());
    const std::string name = logPath_ + std::to_string(number) + "-tuvo.tmp";
    // O_EXCL makes the open fail when the name exists, and the next attempt draws a new number.
    // Any other failure uses up an attempt as well.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    ::close(fd);
    return BaseString(name);
  }
  return BaseString();
}

void UtilSystemInfoWin::SetSystemName(const char* name) {
  if (name == nullptr) return;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 9)) return;
  // The stored setting wins over the name passed in, which serves only as the fallback.
  systemName_ = SystemNameSetting(name);
}

// The pointer leads into systemName_, so it must not be kept across a later SetSystemName.
const char* UtilSystemInfoWin::GetSystemName() { return systemName_.c_str(); }

}  // namespace tuvo
