#pragma once
// The setup program's log: one file per day, "log_%Y%m%d.txt". Error lines
// reach the file at once, each preceded by the last ten less important
// lines; those alone never do. When a whole day has passed since the last
// rotation, the next written line brings a "LogRotate" line and the day
// files older than the kept days are deleted. Time comes from the clock
// seam.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace tuvo::setup {

class CLogFile {
 public:
  using Alert = std::function<void(const std::string&)>;
  // `folder`: where the day files go; `iniFolder`/`programName`: the
  // program's ".ini" with the debug switch; `alert` shows "LogFile Error".
  CLogFile(std::filesystem::path folder, std::filesystem::path iniFolder, std::string programName, Alert alert);
  // The installation's folders: day files in <data folder>/log, the ini
  // beside the program file.
  explicit CLogFile(Alert alert);

  // 0 written or kept, 1 refused or failed.
  int Write(int level, const std::string& text);
  // Deletes every "log_*.txt" that is not one of the kept days' files.
  void Rotate();

  // The day file of wall time `ms`.
  std::filesystem::path DayFile(int64_t wallMs) const;
  // Lines also go to stderr (the debug switch was on).
  bool Tracing() const { return trace_; }

  static constexpr int kLevelAlways = -1;

 private:
  static std::string Format(int64_t wallMs, const char* pattern);
  void Fail();

  int error_ = 0;
  std::filesystem::path folder_;
  std::filesystem::path iniFolder_;
  std::string programName_;
  int threshold_ = 1;
  int keepDays_ = 5;
  size_t backlogCapacity_ = 10;
  std::deque<std::string> backlog_;
  int64_t referenceMs_ = 0;
  bool switchRead_ = false;
  bool trace_ = false;
  Alert alert_;
};

}  // namespace tuvo::setup
