// The settings of the system settings dialog that live in the alarm
// database, the local event log and the viewer.
#include <cstdio>

#include "platform/folders/folders.h"
#include "setup/core/property_transfer.h"

namespace tuvo::setup {
namespace {

// "HH:MM:SS" of a time of day; false for anything else.
bool ParseTimeOfDay(const std::string& text, int& hour, int& minute) {
  int second = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d%c", &hour, &minute, &second, &tail) != 3) return false;
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

}  // namespace

int CPropertyTransfer::InputDatabase() {
  if (!Open(kDatabase)) return 1;
  const int hour = Long("/maintenanceHour");
  const int minute = Long("/maintenanceMinute");
  // A time outside the day (a missing value reads -1) becomes midnight,
  // the service's own fallback, rather than a text nothing can parse.
  char text[16] = "00:00:00";
  if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59) {
    std::snprintf(text, sizeof text, "%02d:%02d:00", hour, minute);
  }
  db_.Query("UPDATE SYSTEM_TB SET dbKeep=?, dbMaintenance=? WHERE no=0", {Long("/savePeriod"), std::string(text)}, 0);
  Close();
  return 0;
}

int CPropertyTransfer::OutputDatabase() {
  if (!Open(kDatabase)) return 1;
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  SetNumber("/savePeriod", db_.GetInt(0, "dbKeep", 0));
  int hour = 0;
  int minute = 0;
  // A text that is no time of day leaves the service's time as it was.
  if (ParseTimeOfDay(db_.GetValue(0, "dbMaintenance", 0), hour, minute)) {
    SetNumber("/maintenanceHour", hour);
    SetNumber("/maintenanceMinute", minute);
  }
  return SaveAndClose();
}

int CPropertyTransfer::InputEventLog() {
  if (!Open(kEventLog)) return 1;
  db_.Query("UPDATE SYSTEM_TB SET logKeep=?, outputOsLog=?, alarmSound=?, errorSound=? WHERE no=0",
            {Long("/eventlog/logSavePeriod"), BoolToInt(Bool("/eventlog/eventLogOut")),
             Text("/eventlog/sound/playFileEvent"), Text("/eventlog/sound/playFileError")},
            0);
  Close();
  return 0;
}

int CPropertyTransfer::OutputEventLog() {
  if (!Open(kEventLog)) return 1;
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  SetNumber("/eventlog/logSavePeriod", db_.GetInt(0, "logKeep", 0));
  SetFlag("/eventlog/eventLogOut", IntToBool(db_.GetInt(0, "outputOsLog", 0)));
  SetText("/eventlog/sound/playFileEvent", db_.GetValue(0, "alarmSound", 0));
  SetText("/eventlog/sound/playFileError", db_.GetValue(0, "errorSound", 0));
  return SaveAndClose();
}

int CPropertyTransfer::InputViewer() {
  if (!Open(kViewer)) return 1;
  std::string still = Text("/set/stillFolder");
  std::string movie = Text("/set/aviFolder");
  // There is no all-users desktop here: the defaults go below the data folder.
  if (still.empty()) still = (platform::DataFolder() / "Maral_Still").string();
  if (movie.empty()) movie = (platform::DataFolder() / "Maral_AVI").string();
  const std::string beepEvent = Text("/set/beepEventFileName");
  const std::string beepError = Text("/set/beepErrorFileName");
  db_.Query(
      "UPDATE SYSTEM_TB SET systemName=?, stillDir=?, movieDir=?, atSeqTime=?, recTime=?, recFps=?, searchCount=?, "
      "beepEventPeriod=?, beepEventFileName=?, beepErrorPeriod=?, beepErrorFileName=? WHERE no=0",
      {Text("/set/systemName"), still, movie, Long("/set/liveAutoSQInterval"), Long("/set/manualRecTime"),
       Long("/set/manualRecFramerate"), Long("/set/searchCount"), beepEvent.empty() ? 0 : 1, beepEvent,
       beepError.empty() ? 0 : 1, beepError},
      0);
  Close();
  return 0;
}

int CPropertyTransfer::OutputViewer() {
  if (!Open(kViewer)) return 1;
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  SetText("/set/systemName", db_.GetValue(0, "systemName", 0));
  SetText("/set/stillFolder", db_.GetValue(0, "stillDir", 0));
  SetText("/set/aviFolder", db_.GetValue(0, "movieDir", 0));
  SetNumber("/set/liveAutoSQInterval", db_.GetInt(0, "atSeqTime", 0));
  SetNumber("/set/manualRecTime", db_.GetInt(0, "recTime", 0));
  SetNumber("/set/manualRecFramerate", db_.GetInt(0, "recFps", 0));
  SetNumber("/set/searchCount", db_.GetInt(0, "searchCount", 0));
  SetNumber("/set/beepEventPeriod", db_.GetInt(0, "beepEventPeriod", 0));
  SetText("/set/beepEventFileName", db_.GetValue(0, "beepEventFileName", 0));
  SetNumber("/set/beepErrorPeriod", db_.GetInt(0, "beepErrorPeriod", 0));
  SetText("/set/beepErrorFileName", db_.GetValue(0, "beepErrorFileName", 0));
  return SaveAndClose();
}

}  // namespace tuvo::setup
