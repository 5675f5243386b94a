#pragma once
// The event control's text table and operation log: the container takes its
// display texts by path from a table read from an XML file, and writes its
// operation and error log through the framework's logger.
#include <cstdint>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::controls {

// Status of a text-table file that cannot be read.
constexpr int32_t kLogTableReadFailed = -6701;

// "(" + code as "%07d" + " )  <| " + place + " |>  </ " + info + " />".
std::string LogInformationText(int32_t code, const std::string& place, const std::string& info);
// Levels outside 1..7 become 2 (ERROR).
int32_t ClampLogLevel(int32_t level);

class CMLogMngWnd {
 public:
  CMLogMngWnd();
  CMLogMngWnd(const CMLogMngWnd&) = delete;
  CMLogMngWnd& operator=(const CMLogMngWnd&) = delete;

  // Makes the logger and an empty table again after Stop (a closed control
  // that is initialised again works again); nothing while running.
  void Start();
  // Releases the logger and the table: later reads fail, writes do nothing.
  void Stop();

  // Replaces the table with the file's content: 1, or -6701 with the table
  // and the kept file name left as they were.
  int32_t LogSetStrXMLFile(const std::string& fileName);
  // The string at `path`; empty when the path or the table is missing.
  std::string LogGetStrXMLString(const std::string& path) const;
  // One record at the (clamped) level; 0.
  int32_t LogWriteTuvoLog(int32_t level, int32_t code, const std::string& path, const std::string& place,
                          const std::string& info);
  const std::string& FileName() const { return fileName_; }

 private:
  bool running_ = false;
  BaseLog log_;
  std::string fileName_;
  UtilValues table_;
};

}  // namespace tuvo::controls
