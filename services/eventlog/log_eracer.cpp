/*
 * Deletes old files from one folder on a timer. Start sets the worker going, its ThreadCall runs
 * Pass, and Pass takes lock_ for the whole of PassLocked, so a change of folder or period never
 * falls in the middle of a pass. Paths that could not be deleted are remembered in failed_ until
 * the day changes.
 */
#include "services/eventlog/log_eracer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/time/base_time.h"
#include "framework/base/system/util_system_info.h"

namespace tuvo::eventlog {
namespace {

constexpr int32_t kEracerTagStart = 16;
constexpr int32_t kEracerTagPass = 15;
constexpr int64_t kDaySeconds = 86400;

// The entries of `folder`, sorted so that passes go through them in a
// fixed order.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

LogEracer::LogEracer() {
  log_.SetName(BaseString("LogEracer"));
}

LogEracer::~LogEracer() { thread_.End(); }

void LogEracer::SetPeriod(int32_t days) {
  BaseMutexLock lock(lock_);
  // When the lock is not had, the old period stays in force.
  if (LockOrReport(lock, lock_, log_, 0)) periodDays_ = days;
}

void LogEracer::SetFolder(const std::string& folder) {
  BaseMutexLock lock(lock_);
  if (LockOrReport(lock, lock_, log_, 0)) folder_ = folder;
}

int32_t LogEracer::Start() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kEracerTagStart)) return -2;
  thread_->Start(0, true, kPassIntervalMs, kPassIntervalMs);
  // Set after the thread is started, but still under lock_, which a pass needs before it reads
  // folder_.
  if (folder_.empty()) folder_ = UtilSystemInfo(0).GetDataPath().Str() + "log";
  return 0;
}

bool LogEracer::ThreadCall(int32_t /*argument*/) {
  Pass();
  return true;
}

int64_t LogEracer::GetWaitDeadline() const {
  return thread_.GetWaitDeadline();
}

int32_t LogEracer::Pass() {
  BaseMutexLock lock(lock_);
  // A result of 0 can thus also mean that the lock was not had.
  if (!LockOrReport(lock, lock_, log_, kEracerTagPass)) return 0;
  return PassLocked();
}

int32_t LogEracer::PassLocked() {
  // Only an absolute folder is walked: a relative one would depend on
  // wherever the service happened to be started.
  if (folder_.empty() || folder_[0] != '/') return 0;
  const std::string folder = folder_.back() == '/' ? folder_ : folder_ + "/";

  BaseTime now(0, 0, kMakeOwning);
  now.SetCurrentTime();
  // The first eight characters are read as year, month and day; a shorter text ends the pass with
  // nothing deleted.
  const std::string today = now.GetString(kTimeLocal).Str();
  if (today.size() < 8) return 0;
  BaseTime endOfDay(0, 0, kMakeOwning);
  if (endOfDay.SetTime(std::stoi(today.substr(0, 4)), std::stoi(today.substr(4, 2)), std::stoi(today.substr(6, 2)),
                       23, 59, 59, 0, kTimeLocal) != 0) {
    return 0;
  }
  // On 17 December with 30 days this gives 17 November 23:59:59, if the clocks did not change
  // between. With 0 days it is tonight, so files written today qualify too.
  const int64_t cutOff = endOfDay.GetTime() - static_cast<int64_t>(periodDays_) * kDaySeconds;
  const int32_t day = std::stoi(today.substr(6, 2));
  if (day != rememberedDay_) {
    rememberedDay_ = day;
    failed_.clear();
  }

  int32_t attempts = 0;
  for (const std::string& name : Entries(folder)) {
    if (attempts >= kAttemptsPerPass) break;
    const std::string path = folder + name;
    struct stat info {};
    // Links are never followed and folders are left alone.
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    // Known failures are skipped before the count, so ten undeletable files use up one pass and
    // the next pass gets to those sorted after them.
    if (info.st_mtim.tv_sec >= cutOff || failed_.count(path) != 0) continue;
    ++attempts;
    // For a link, both the age tested and the entry removed are the link's own; its target stays.
    if (::unlink(path.c_str()) != 0) {
      failed_.insert(path);
      log_.Warn(0, BaseString(path), BaseString("log file delete error"), errno);
    } else {
      log_.Debug(0, BaseString(path), BaseString("log file deleted"));
    }
  }
  return attempts;
}

}  // namespace tuvo::eventlog
