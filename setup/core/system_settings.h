// What the main window's system settings button reads from and writes to
// the single row of SYSTEM_TB, with the choice between the event log
// service's sound files and the viewer's beep files.
#pragma once
#include <string>

namespace tuvo::setup {

class CMaralSDB;

struct SystemSettings {
  int maralNo = 0;
  std::string maralName, systemName, systemPass, stillDir, movieDir;
  int atSeqTime = 0, recTime = 0, recFps = 0, searchCount = 0;
  std::string recDir;
  int recKeep = 0, delStartRemain = 0, recStopRemain = 0, dbKeep = 0;
  std::string dbMaintenance;  // "%H:%M:%S"
  int logKeep = 0, outputOsLog = 0;
  std::string firstSound, secondSound;  // alarm and error sound files as the dialog shows them
};

// `playSoundByService`: 1 the event log's files, 0 the viewer's beep files
// (an event log file left over from an earlier run is shown first).
SystemSettings LoadSystemSettings(CMaralSDB& db, int playSoundByService);
void StoreSystemSettings(CMaralSDB& db, const SystemSettings& s, int playSoundByService);

}  // namespace tuvo::setup
