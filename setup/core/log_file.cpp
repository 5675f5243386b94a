/*
 * Appends log lines to a day file or holds them back in memory. Write decides by level: lines
 * above the threshold go to a bounded backlog, while the rest open and lock the file and bring
 * rotation and the backlog with them when due. The first failure sets an error state that makes
 * later calls return at once. Times come from Clock, and Format renders them in local time.
 */
#include "setup/core/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <ctime>

#include "platform/clock/clock.h"
#include "platform/folders/folders.h"
#include "setup/core/profile_file.h"

namespace tuvo::setup {
namespace fs = std::filesystem;
namespace {

constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;

// write() may take only part of the text, so the loop goes on from where it stopped; 0 or an error
// ends it.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CLogFile::CLogFile(fs::path folder, fs::path iniFolder, std::string programName, Alert alert)
    : folder_(std::move(folder)),
      iniFolder_(std::move(iniFolder)),
      programName_(std::move(programName)),
      referenceMs_(Clock::WallMs()),
      alert_(std::move(alert)) {}

CLogFile::CLogFile(Alert alert)
    : CLogFile(platform::DataFolder() / "log", ProgramFileFolder(), platform::ExecutableBaseName(), std::move(alert)) {}

std::string CLogFile::Format(int64_t wallMs, const char* pattern) {
  const time_t seconds = static_cast<time_t>(wallMs / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, n);
}

fs::path CLogFile::DayFile(int64_t wallMs) const { return folder_ / ("log_" + Format(wallMs, "%Y%m%d") + ".txt"); }

void CLogFile::Fail() {
  // Sticky: Write refuses from now on, so the alert is not repeated for each further line.
  error_ = 1;
  if (alert_) alert_("LogFile Error");
}

int CLogFile::Write(int level, const std::string& text) {
  if (error_ == 1) return 1;
  // The switch is read at the first Write and kept, so a changed ini is not noticed by this object
  // afterwards.
  if (!switchRead_) {
    int32_t value = 0;
    CProfileFile(iniFolder_, programName_, "ini").GetInt("DEBUG", "TRACE", value);
    trace_ = value == 1;
    switchRead_ = true;
  }
  const int64_t now = Clock::WallMs();
  const std::string time = Format(now, "%H:%M:%S");
  const std::string mark = level == kLevelAlways ? "*" : std::to_string(level);
  const std::string line = "<" + mark + "> [" + time + "] " + text + "\n";
  if (trace_) std::fprintf(stderr, " : %s", line.c_str());
  if (level > threshold_) {
    backlog_.push_back(line);
    if (backlog_.size() > backlogCapacity_) backlog_.pop_front();
    return 0;
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const int fd = ::open(DayFile(now).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // LOCK_NB: a file locked by another holder counts as a failure instead of blocking the program.
  // Closing the descriptor drops the lock.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    Fail();
    return 1;
  }
  bool ok = true;
  if (now - referenceMs_ >= kDayMs) {
    ok = WriteAll(fd, "<L> [" + time + "] ****************************** LogRotate ******************************\n");
    Rotate();
  }
  // Only level 1 brings the backlog along; a kLevelAlways line (-1) passes the threshold but
  // leaves it waiting.
  if (ok && !backlog_.empty() && level == 1) {
    std::string block = "<B>\n";
    for (const std::string& kept : backlog_) block += "    " + kept;
    ok = WriteAll(fd, block);
    backlog_.clear();
  }
  ok = ok && WriteAll(fd, line);
  ::close(fd);
  if (!ok) {
    Fail();
    return 1;
  }
  return 0;
}

void CLogFile::Rotate() {
  referenceMs_ = Clock::WallMs();
  std::vector<fs::path> kept;
  // With keepDays_ at 5 these are today's file and the ones 1 to 4 days back.
  for (int day = 0; day < keepDays_; ++day) kept.push_back(DayFile(referenceMs_ - day * kDayMs));
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // 8 is the length of "log_" plus ".txt". The size test comes first because a name under 4
    // characters would make the substr start wrap and throw.
    if (name.size() < 8 || name.rfind("log_", 0) != 0 || name.substr(name.size() - 4) != ".txt") continue;
    if (std::find(kept.begin(), kept.end(), it->path()) != kept.end()) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);  // a file that cannot go stays; rotation errors are not reported
  }
}

}  // namespace tuvo::setup
