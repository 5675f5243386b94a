/*
 * Holds a text table read from an XML file and a logger, both usable only while running_ is true.
 * Start makes them, Stop drops them, and the load, read and write methods test running_ first. A
 * Start after a Stop begins with an empty table, so the file has to be loaded again.
 */
#include "controls/event/log_mng_wnd.h"

#include <cstdio>

#include "framework/base/text/base_string.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo::controls {

std::string LogInformationText(int32_t code, const std::string& place, const std::string& info) {
  char digits[16];
  // The sign counts towards the width of seven: 42 gives "0000042" and -6701 gives "-006701".
  std::snprintf(digits, sizeof digits, "%07d", code);
  return std::string("(") + digits + " )  <| " + place + " |>  </ " + info + " />";
}

int32_t ClampLogLevel(int32_t level) { return level < kLogFatal || level > kLogTrace ? kLogError : level; }

CMLogMngWnd::CMLogMngWnd() { Start(); }

void CMLogMngWnd::Start() {
  // InitializeOCX calls this on a running manager too; without the test it would replace a loaded
  // table with an empty one.
  if (running_) return;
  log_ = BaseLog(0, 0, kMakeOwning);
  log_.SetName(BaseString("CMLogMngWnd"));
  table_ = UtilValues(0, 0, kMakeOwning);
  running_ = true;
}

void CMLogMngWnd::Stop() {
  log_ = BaseLog();
  table_ = UtilValues();
  running_ = false;
}

int32_t CMLogMngWnd::LogSetStrXMLFile(const std::string& fileName) {
  if (!running_) return kLogTableReadFailed;
  // Read into a fresh tree so that a broken file leaves the table whole.
  UtilValues fresh(0, 0, kMakeOwning);
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!io.Import(fresh, BaseString(fileName))) return kLogTableReadFailed;
  table_ = fresh;
  fileName_ = fileName;
  return 1;
}

std::string CMLogMngWnd::LogGetStrXMLString(const std::string& path) const {
  if (!running_) return {};
  bool ok = true;  // the read only clears it
  const char* text = table_.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? text : std::string();
}

int32_t CMLogMngWnd::LogWriteTuvoLog(int32_t level, int32_t code, const std::string& path, const std::string& place,
                                     const std::string& info) {
  if (!running_) return 0;
  // Clamping comes first, so level 9 is judged as ERROR in the next test and not by its raw
  // number.
  level = ClampLogLevel(level);
  if (!place.empty() || !info.empty() || level <= kLogWarn) {
    log_.Write(level, 0, BaseString(path), BaseString(place), code, BaseString(LogInformationText(code, place, info)),
               3);
  } else {
    log_.Write(level, 0, BaseString(path), BaseString(place), code);
  }
  return 0;
}

}  // namespace tuvo::controls
