/*
 * Moves the settings between SYSTEM_TB and a plain struct, using result slot 0 for each statement.
 * The two sound fields stand for different columns depending on playSoundByService, and storing
 * empties the text columns of the choice not taken. Load and store therefore need the same flag
 * value for a round trip.
 */
#include "setup/core/system_settings.h"

#include "setup/core/maral_sdb.h"

namespace tuvo::setup {

SystemSettings LoadSystemSettings(CMaralSDB& db, int playSoundByService) {
  db.Query("SELECT * FROM SYSTEM_TB", 0);
  SystemSettings s;
  s.maralNo = db.GetInt(0, "maralNo", 0);
  s.maralName = db.GetValue(0, "maralName", 0);
  s.systemName = db.GetValue(0, "systemName", 0);
  s.systemPass = db.GetValue(0, "systemPass", 0);
  s.stillDir = db.GetValue(0, "stillDir", 0);
  s.movieDir = db.GetValue(0, "movieDir", 0);
  s.atSeqTime = db.GetInt(0, "atSeqTime", 0);
  s.recTime = db.GetInt(0, "recTime", 0);
  s.recFps = db.GetInt(0, "recFps", 0);
  s.searchCount = db.GetInt(0, "searchCount", 0);
  s.recDir = db.GetValue(0, "recDir", 0);
  s.recKeep = db.GetInt(0, "recKeep", 0);
  s.delStartRemain = db.GetInt(0, "delStartRemain", 0);
  s.recStopRemain = db.GetInt(0, "recStopRemain", 0);
  s.dbKeep = db.GetInt(0, "dbKeep", 0);
  s.dbMaintenance = db.GetValue(0, "dbMaintenance", 0);
  s.logKeep = db.GetInt(0, "logKeep", 0);
  s.outputOsLog = db.GetInt(0, "outputOsLog", 0);
  const std::string alarm = db.GetValue(0, "alarmSound", 0);
  const std::string error = db.GetValue(0, "errorSound", 0);
  // Only the value 1 selects the service columns; any other value takes the branch that falls back
  // to the beep files, each sound separately. With alarmSound empty and beepEventFileName "a.wav",
  // firstSound becomes "a.wav".
  if (playSoundByService == 1) {
    s.firstSound = alarm;
    s.secondSound = error;
  } else {
    s.firstSound = !alarm.empty() ? alarm : db.GetValue(0, "beepEventFileName", 0);
    s.secondSound = !error.empty() ? error : db.GetValue(0, "beepErrorFileName", 0);
  }
  return s;
}

void StoreSystemSettings(CMaralSDB& db, const SystemSettings& s, int playSoundByService) {
  // The values are bound by position, so their order must follow the column list exactly. Secret
  // marks the password so that a statement log can hide it.
  db.Query(
      "UPDATE SYSTEM_TB SET maralNo=?, maralName=?, systemName=?, systemPass=?, stillDir=?, movieDir=?, atSeqTime=?, "
      "recTime=?, recFps=?, searchCount=?, recDir=?, recKeep=?, delStartRemain=?, recStopRemain=?, dbKeep=?, "
      "dbMaintenance=? WHERE no=0",
      {s.maralNo, s.maralName, s.systemName, Secret(s.systemPass), s.stillDir, s.movieDir, s.atSeqTime, s.recTime,
       s.recFps, s.searchCount, s.recDir, s.recKeep, s.delStartRemain, s.recStopRemain, s.dbKeep, s.dbMaintenance},
      0);
  const bool service = playSoundByService == 1;
  const std::string none;
  // With the flag at 0, firstSound "a.wav" and secondSound empty, the row gets beepEventPeriod 1
  // and beepEventFileName "a.wav", beepErrorPeriod 0, and empty alarmSound and errorSound. With
  // the flag at 1 both periods become 0.
  db.Query(
      "UPDATE SYSTEM_TB SET logKeep=?, outputOsLog=?, alarmSound=?, errorSound=?, beepEventPeriod=?, "
      "beepEventFileName=?, beepErrorPeriod=?, beepErrorFileName=? WHERE no=0",
      {s.logKeep, s.outputOsLog, service ? s.firstSound : none, service ? s.secondSound : none,
       !service && !s.firstSound.empty() ? 1 : 0, service ? none : s.firstSound,
       !service && !s.secondSound.empty() ? 1 : 0, service ? none : s.secondSound},
      0);
}

}  // namespace tuvo::setup
