/*
 * Keeps the program's working data in a temporary SQLite database that lives as long as the
 * object. Init makes the file and the tables and must come first; the other methods then send
 * their SQL through Query, which logs the statement and its outcome. Positions, alarm events and
 * schedules refer to units, cameras and alarms by name, so a rename or delete is carried into
 * those tables. The statements share one result slot, so a value is read before the next one runs.
 * The destructor closes the database and deletes its files.
 */
#include "setup/core/maral_sdb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/folders/folders.h"
#include "setup/core/log_file.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {
namespace fs = std::filesystem;
namespace {

constexpr int kSlot = 0;
// Fixed length, so the log does not show how long a password is.
constexpr const char* kPasswordMask = "********";

struct DayRow {
  const char* key;
  const char* code;
};
// A row's position is the day index that GetDayString and GetDayIndex trade in: "RES_DAY_MON" and
// "mon" are both 1. Reordering the rows changes what the indexes mean.
constexpr std::array<DayRow, 11> kDays = {{{"RES_DAY_ALL", "all"},
                                           {"RES_DAY_MON", "mon"},
                                           {"RES_DAY_TUE", "tue"},
                                           {"RES_DAY_WED", "wed"},
                                           {"RES_DAY_THU", "thu"},
                                           {"RES_DAY_FRI", "fri"},
                                           {"RES_DAY_SAT", "sat"},
                                           {"RES_DAY_SUN", "sun"},
                                           {"RES_DAY_MON-FRI", "mon-fri"},
                                           {"RES_DAY_MON-SAT", "mon-sat"},
                                           {"RES_DAY_SAT-SUN", "sat-sun"}}};

// Run in this order by CreateTables. The inserts further down list no columns, so their values
// follow the column order given here; a new column has to be added to the matching insert as well.
constexpr std::array<const char*, 10> kSchema = {
    "CREATE TABLE SYSTEM_TB (no, version, maralNo, maralName, systemName, systemPass, stillDir, movieDir, atSeqTime, "
    "recTime, recFps, searchCount, recDir, recKeep, delStartRemain, recStopRemain, dbKeep, dbMaintenance, logKeep, "
    "outputOsLog, alarmSound, errorSound, beepEventPeriod, beepEventFileName, beepErrorPeriod, beepErrorFileName)",
    "INSERT INTO SYSTEM_TB VALUES (0, 1, 0, '', 'systemName', 'systemPass', 'stillDir', 'movieDir', 0, 0, 0, 0, "
    "'recDir', 0, 0, 0, 0, '00:00:00', 0, 0, 'alarmSound', 'errorSound', 0, 'beepEventFileName', 0, "
    "'beepErrorFileName' )",
    "CREATE TABLE SUBNET_TB (no INTEGER PRIMARY KEY, networkAddress, subnetMask)",
    "CREATE TABLE UNIT_TB (no INTEGER PRIMARY KEY, unitType, unitId, unitName, ipAddress, macAddress, userName, "
    "password, chInfo)",
    "CREATE TABLE CAMERA_TB (no INTEGER PRIMARY KEY, unitType, unitId, liveCh, assignNo, audioCh, audioInCh, ctrlCh, "
    "cameraName, cameraType, size, fps, contRec, contRecFps, preRec, preRecFps, preRecTime, trMode, mcIP, mcPort, "
    "exBtn, exName, exCommand)",
    "CREATE TABLE POSITION_TB (no INTEGER PRIMARY KEY, cameraUnitName, cameraName, positionName, positionId, pan, "
    "tilt, zoom, mod)",
    "CREATE TABLE ALARM_TB (no INTEGER PRIMARY KEY, unitType, unitId, alarmCh, alarmType, alarmSense, throughTime, "
    "alarmName)",
    "CREATE TABLE ALARM_EVENT_TB (no INTEGER PRIMARY KEY, alarmUnitName, alarmName, cameraUnitName, cameraName, "
    "positionName, recTime, alarmTime, recMode, fps, mod, areaName, viewName, posTime)",
    "CREATE TABLE SCHEDULE_TB (no INTEGER PRIMARY KEY, startTime, endTime, repeat, termStart, termEnd, schType, "
    "schUnitName, schName, fps, mod)",
    "CREATE TABLE USER_TB (no INTEGER PRIMARY KEY, userName, winAuth, password, authControl, authPlay, authRec, "
    "authExport)"};

// A file that is not there counts as removed. The result tells only whether the removal worked,
// since remove() overwrites the error from permissions().
bool RemoveIfThere(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return true;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
  return fs::remove(file, ec);
}

}  // namespace

// The database is closed before its files are deleted. A failed deletion is logged, so the log
// given to Init has to outlive this object.
CMaralSDB::~CMaralSDB() {
  CSqliteDB::Close();
  RemoveFiles();
}

void CMaralSDB::RemoveFiles() {
  if (fileName_.empty()) return;
  if (!RemoveIfThere(fileName_)) Log(1, "CMaralSDB::DBファイル削除失敗");
  if (!RemoveIfThere(fileName_ + "-journal")) Log(1, "CMaralSDB::ジャーナルファイル削除失敗");
}

void CMaralSDB::Log(int level, const std::string& text) {
  if (log_ != nullptr) log_->Write(level, text);
}

// Doubles single quotes as SQL literals need: O'Brien becomes O''Brien.
std::string CMaralSDB::EscapeQuote(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

// Builds readable SQL for the log; the database gets the statement and its values apart. A '?'
// takes the next argument: "unitId=?" with 3 becomes "unitId=3", and a secret argument shows as
// the mask. A '?' beyond the last argument stays.
std::string CMaralSDB::Render(const std::string& sql, const SqlArgs& args) {
  std::string out;
  size_t next = 0;
  for (char c : sql) {
    if (c != '?' || next >= args.size()) {
      out.push_back(c);
      continue;
    }
    const SqlArg& arg = args[next++];
    if (arg.secret) {
      out += std::string("'") + kPasswordMask + "'";
    } else if (const auto* text = std::get_if<std::string>(&arg.value)) {
      out += "'" + EscapeQuote(*text) + "'";
    } else {
      out += std::to_string(std::get<int64_t>(arg.value));
    }
  }
  return out;
}

// Success goes out at level 4, which CLogFile with its threshold of 1 holds back. A failure goes
// out at level 1 and so brings the statements leading up to it into the file.
void CMaralSDB::LogResult(const std::string& shown, int rc) {
  if (rc == 0) {
    Log(4, "(SQL) " + shown);
    return;
  }
  Log(1, "###ERR!!### (SQL) " + shown);
  Log(1, "###ERR!!### CMaralSDB::Query : " + std::to_string(rc) + " : " + GetErrorMessage());
}

// The statement is logged as written, so a value that must not show in the log belongs in the
// overload with arguments, wrapped in Secret.
int CMaralSDB::Query(const std::string& sql, int slot) {
  const int rc = CSqliteDB::Query(sql, slot);
  LogResult(sql, rc);
  return rc;
}

int CMaralSDB::Query(const std::string& sql, const SqlArgs& args, int slot) {
  const int rc = CSqliteDB::Query(sql, args, slot);
  LogResult(Render(sql, args), rc);
  return rc;
}

int CMaralSDB::Init(CLogFile* log, const TextTable* texts, const fs::path& folder) {
  log_ = log;
  for (size_t i = 0; i < kDays.size(); ++i) {
    const std::string index = std::to_string(i);
    const std::string shown = texts != nullptr ? texts->GetResString(kDays[i].key) : std::string();
    // Both directions go into one map: for index 1 the code map gets "1" to "mon" and "mon" to
    // "1". The index is kept as text to allow that.
    dayMaps_[kDayTexts][index] = shown;
    dayMaps_[kDayTexts][shown] = index;
    dayMaps_[kDayCodes][index] = kDays[i].code;
    dayMaps_[kDayCodes][kDays[i].code] = index;
  }
  Log(4, "CMaralSDB::データベース初期化開始");
  // The file holds device and system passwords while the program runs:
  // made here, new and private (0600), so no other user can read it or
  // slip one in first; its journal takes the same permissions.
  const fs::path where = folder.empty() ? platform::DataFolder() / "tmp" : folder;
  std::error_code ec;
  fs::create_directories(where, ec);
  std::string pattern = (where / "MaralSetup-XXXXXX").string();
  // mkstemp replaces the X characters in place, so `pattern` then holds the real name. SQLite
  // opens the file by that name and takes an empty file as a new database, so this descriptor is
  // not needed further.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    Log(1, "CMaralSDB::データベースファイルオープン失敗");
    return 1;
  }
  ::close(fd);
  // Set before the remaining steps, so the destructor tries to delete the file even when one of
  // them fails.
  fileName_ = pattern;
  // SQLite could take a journal left under this name for an interrupted transaction and play it
  // back into the new file, so it goes before Open.
  if (!RemoveIfThere(fileName_ + "-journal")) {
    Log(1, "CMaralSDB::ジャーナルファイル削除失敗");
    return 1;
  }
  if (Open(fileName_) == 1) {
    Log(1, "CMaralSDB::データベースファイルオープン失敗");
    return 1;
  }
  if (CreateTables() != 0) {
    Log(1, "CMaralSDB::データベーステーブル初期化失敗");
    return 1;
  }
  initialised_ = 1;
  return 0;
}

// The codes are joined with |, so 0 means that no statement failed, while a nonzero value may mix
// several codes. BEGIN and COMMIT are sent directly, leaving inTransaction_ alone.
int CMaralSDB::CreateTables() {
  Log(4, "CMaralSDB::テーブル作成");
  int rc = Query("BEGIN", kSlot);
  for (const char* statement : kSchema) rc |= Query(statement, kSlot);
  rc |= Query("COMMIT", kSlot);
  return rc;
}

// SQLite does not nest transactions with BEGIN, so when one is open the answer is 999 and no
// statement is sent.
int CMaralSDB::Begin() {
  if (inTransaction_ == 1) return 999;
  const int rc = Query("BEGIN", kSlot);
  if (rc == 0) inTransaction_ = 1;
  return rc;
}

// 999 when no transaction is open. After a failed COMMIT the flag stays set, so the call can be
// repeated.
int CMaralSDB::Commit() {
  if (inTransaction_ == 0) return 999;
  const int rc = Query("COMMIT", kSlot);
  if (rc == 0) inTransaction_ = 0;
  return rc;
}

// The leading NULL lets SQLite assign `no`, the INTEGER PRIMARY KEY.
int CMaralSDB::InsertUnit(const std::string& unitType, int unitId, const std::string& unitName,
                          const std::string& ipAddress, const std::string& macAddress, const std::string& userName,
                          const std::string& password, const std::string& chInfo) {
  return Query("INSERT INTO UNIT_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?)",
               {unitType, unitId, unitName, ipAddress, macAddress, userName, Secret(password), chInfo}, kSlot);
}

// The unit is found by type and id, which do not change here. Its old name is read first, because
// the tables below know the unit only by name. CAMERA_TB and ALARM_TB hold type and id and need no
// rename. The code returned is that of the UNIT_TB update.
int CMaralSDB::UpdateUnit(const std::string& unitType, int unitId, const std::string& unitName,
                          const std::string& ipAddress, const std::string& userName, const std::string& password,
                          const std::string& chInfo) {
  Query("SELECT * FROM UNIT_TB WHERE unitType=? AND unitId=?", {unitType, unitId}, kSlot);
  const std::string old = GetValue(0, "unitName", kSlot);
  if (old != unitName) {
    Query("UPDATE POSITION_TB SET cameraUnitName=? WHERE cameraUnitName=?", {unitName, old}, kSlot);
    Query("UPDATE ALARM_EVENT_TB SET alarmUnitName=? WHERE alarmUnitName=?", {unitName, old}, kSlot);
    Query("UPDATE ALARM_EVENT_TB SET cameraUnitName=? WHERE cameraUnitName=?", {unitName, old}, kSlot);
    Query("UPDATE SCHEDULE_TB SET schUnitName=? WHERE schUnitName=?", {unitName, old}, kSlot);
  }
  return Query(
      "UPDATE UNIT_TB SET unitName=?, ipAddress=?, userName=?, password=?, chInfo=? WHERE unitType=? AND unitId=?",
      {unitName, ipAddress, userName, Secret(password), chInfo, unitType, unitId}, kSlot);
}

// Looks up type and id and hands over to the other overload; 1 when no unit has the name.
int CMaralSDB::DeleteUnit(const std::string& unitName) {
  Query("SELECT * FROM UNIT_TB WHERE unitName=?", {unitName}, kSlot);
  if (GetRowCount(kSlot) <= 0) return 1;
  return DeleteUnit(GetValue(0, "unitType", kSlot), GetInt(0, "unitId", kSlot));
}

int CMaralSDB::DeleteUnit(const std::string& type, int id) {
  Query("SELECT * FROM UNIT_TB WHERE unitType=? AND unitId=?", {type, id}, kSlot);
  if (GetRowCount(kSlot) <= 0) return 1;
  const std::string unitName = GetValue(0, "unitName", kSlot);
  int rc = Query("DELETE FROM UNIT_TB WHERE unitType=? AND unitId=?", {type, id}, kSlot);
  rc |= Query("DELETE FROM CAMERA_TB WHERE unitType=? AND unitId=?", {type, id}, kSlot);
  rc |= Query("DELETE FROM ALARM_TB WHERE unitType=? AND unitId=?", {type, id}, kSlot);
  rc |= Query("DELETE FROM POSITION_TB WHERE cameraUnitName=?", {unitName}, kSlot);
  rc |= Query("DELETE FROM ALARM_EVENT_TB WHERE alarmUnitName=?", {unitName}, kSlot);
  // An event names both its alarm's unit and its camera's unit, so another unit's event goes as
  // well when it points at a camera of this one.
  rc |= Query("DELETE FROM ALARM_EVENT_TB WHERE cameraUnitName=?", {unitName}, kSlot);
  rc |= Query("DELETE FROM SCHEDULE_TB WHERE schUnitName=?", {unitName}, kSlot);
  return rc;
}

// The new camera gets the number after the highest assignNo in use: with 7 as the maximum it is 8.
// A gap below the maximum is not refilled.
int CMaralSDB::InsertCamera(const Camera& c) {
  Query("SELECT MAX(assignNo) FROM CAMERA_TB", kSlot);
  const int assignNo = GetInt(0, "MAX(assignNo)", kSlot) + 1;
  return Query(
      "INSERT INTO CAMERA_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {c.unitType, c.unitId, c.liveCh, assignNo, c.audioCh, c.audioInCh, c.ctrlCh, c.cameraName, c.cameraType, c.size,
       c.fps, c.contRec, c.contRecFps, c.preRec, c.preRecFps, c.preRecTime, c.trMode, c.mcIP, c.mcPort, c.exBtn,
       c.exName, c.exCommand},
      kSlot);
}

// A camera not found by unit and channel is inserted instead. In an existing row the fields that
// UpdateCameraProperty writes, such as fps and contRec, are left as they are, whatever `c` holds
// for them.
int CMaralSDB::UpdateCamera(const Camera& c) {
  Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=? AND liveCh=?", {c.unitType, c.unitId, c.liveCh}, kSlot);
  if (GetRowCount(kSlot) <= 0) {
    Camera fresh = c;
    fresh.fps = 10;
    fresh.contRec = fresh.contRecFps = fresh.preRec = fresh.preRecFps = fresh.preRecTime = fresh.exBtn = 0;
    fresh.exName.clear();
    fresh.exCommand.clear();
    return InsertCamera(fresh);
  }
  const std::string old = GetValue(0, "cameraName", kSlot);
  if (old != c.cameraName) {
    const SqlArgs names = {c.cameraName, old};
    // In a batch, mod=1 marks rows already renamed. Say cameras A and B swap names: A to B marks
    // A's rows, and B to A then takes only unmarked ones. Without the mark the second update would
    // turn both cameras' rows into A.
    if (cameraBatch_ == 1) {
      Query("UPDATE POSITION_TB SET cameraName=?, mod=1 WHERE cameraName=? AND mod=0", names, kSlot);
      Query("UPDATE ALARM_EVENT_TB SET cameraName=?, mod=1 WHERE cameraName=? AND mod=0", names, kSlot);
      Query("UPDATE SCHEDULE_TB SET schName=?, mod=1 WHERE schType='rec' AND schName=? AND mod=0", names, kSlot);
    } else {
      Query("UPDATE POSITION_TB SET cameraName=? WHERE cameraName=?", names, kSlot);
      Query("UPDATE ALARM_EVENT_TB SET cameraName=? WHERE cameraName=?", names, kSlot);
      Query("UPDATE SCHEDULE_TB SET schName=? WHERE schType='rec' AND schName=?", names, kSlot);
    }
  }
  // Runs after the rename, so the positions are looked for under the new name.
  if (c.cameraType == "unknown") Query("DELETE FROM POSITION_TB WHERE cameraName=?", {c.cameraName}, kSlot);
  return Query(
      "UPDATE CAMERA_TB SET audioCh=?, audioInCh=?, ctrlCh=?, cameraName=?, cameraType=?, size=?, trMode=?, mcIP=?, "
      "mcPort=? WHERE unitType=? AND unitId=? AND liveCh=?",
      {c.audioCh, c.audioInCh, c.ctrlCh, c.cameraName, c.cameraType, c.size, c.trMode, c.mcIP, c.mcPort, c.unitType,
       c.unitId, c.liveCh},
      kSlot);
}

// An UPDATE that matches no row still succeeds in SQL, so the row is looked up first and a missing
// camera is reported as 1. Unlike UpdateCamera, this inserts nothing.
int CMaralSDB::UpdateCameraProperty(const std::string& unitType, int unitId, int liveCh, int fps, int contRec,
                                    int contRecFps, int preRec, int preRecFps, int preRecTime, int exBtn,
                                    const std::string& exName, const std::string& exCommand) {
  Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=? AND liveCh=?", {unitType, unitId, liveCh}, kSlot);
  if (GetRowCount(kSlot) <= 0) return 1;
  return Query(
      "UPDATE CAMERA_TB SET fps=?, contRec=?, contRecFps=?, preRec=?, preRecFps=?, preRecTime=?, exBtn=?, exName=?, "
      "exCommand=? WHERE unitType=? AND unitId=? AND liveCh=?",
      {fps, contRec, contRecFps, preRec, preRecFps, preRecTime, exBtn, exName, exCommand, unitType, unitId, liveCh},
      kSlot);
}

// The name is read before the row goes, as positions, events and schedules are matched by it. For
// a camera that is not there the last DELETE matches nothing and still succeeds.
int CMaralSDB::DeleteCamera(const std::string& unitType, int unitId, int liveCh) {
  Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=? AND liveCh=?", {unitType, unitId, liveCh}, kSlot);
  if (GetRowCount(kSlot) > 0) {
    const std::string name = GetValue(0, "cameraName", kSlot);
    Query("DELETE FROM POSITION_TB WHERE cameraName=?", {name}, kSlot);
    Query("DELETE FROM ALARM_EVENT_TB WHERE cameraName=?", {name}, kSlot);
    Query("DELETE FROM SCHEDULE_TB WHERE schType='rec' AND schName=?", {name}, kSlot);
  }
  return Query("DELETE FROM CAMERA_TB WHERE unitType=? AND unitId=? AND liveCh=?", {unitType, unitId, liveCh}, kSlot);
}

int CMaralSDB::InsertAlarm(const std::string& unitType, int unitId, int alarmCh, int alarmType, int alarmSense,
                           int throughTime, const std::string& alarmName) {
  return Query("INSERT INTO ALARM_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?)",
               {unitType, unitId, alarmCh, alarmType, alarmSense, throughTime, alarmName}, kSlot);
}

// An alarm is known by unit, channel and type together, so one channel number can stand for alarms
// of different types. A missing one is inserted.
int CMaralSDB::UpdateAlarm(const std::string& unitType, int unitId, int alarmCh, int alarmType, int alarmSense,
                           int throughTime, const std::string& alarmName) {
  Query("SELECT * FROM ALARM_TB WHERE unitType=? AND unitId=? AND alarmCh=? AND alarmType=?",
        {unitType, unitId, alarmCh, alarmType}, kSlot);
  if (GetRowCount(kSlot) <= 0) {
    return InsertAlarm(unitType, unitId, alarmCh, alarmType, alarmSense, throughTime, alarmName);
  }
  const std::string old = GetValue(0, "alarmName", kSlot);
  if (old != alarmName) {
    const SqlArgs names = {alarmName, old};
    // Same marking as for cameras, over events and 'alarmStop' schedules; positions hold no alarm
    // name.
    if (alarmBatch_ == 1) {
      Query("UPDATE ALARM_EVENT_TB SET alarmName=?, mod=1 WHERE alarmName=? AND mod=0", names, kSlot);
      Query("UPDATE SCHEDULE_TB SET schName=?, mod=1  WHERE schType='alarmStop' AND schName=? AND mod=0", names,
            kSlot);
    } else {
      Query("UPDATE ALARM_EVENT_TB SET alarmName=? WHERE alarmName=?", names, kSlot);
      Query("UPDATE SCHEDULE_TB SET schName=? WHERE schType='alarmStop' AND schName=?", names, kSlot);
    }
  }
  return Query(
      "UPDATE ALARM_TB SET alarmSense=?, throughTime=?, alarmName=? WHERE unitType=? AND unitId=? AND alarmCh=? AND "
      "alarmType=?",
      {alarmSense, throughTime, alarmName, unitType, unitId, alarmCh, alarmType}, kSlot);
}

int CMaralSDB::DeleteAlarm(const std::string& unitType, int unitId, int alarmCh, int alarmType) {
  const SqlArgs key = {unitType, unitId, alarmCh, alarmType};
  Query("SELECT * FROM ALARM_TB WHERE unitType=? AND unitId=? AND alarmCh=? AND alarmType=?", key, kSlot);
  if (GetRowCount(kSlot) > 0) {
    const std::string name = GetValue(0, "alarmName", kSlot);
    Query("DELETE FROM ALARM_EVENT_TB WHERE alarmName=?", {name}, kSlot);
    Query("DELETE FROM SCHEDULE_TB WHERE schType='alarmStop' AND schName=?", {name}, kSlot);
  }
  return Query("DELETE FROM ALARM_TB WHERE unitType=? AND unitId=? AND alarmCh=? AND alarmType=?", key, kSlot);
}

// Call before a round of UpdateCamera calls that may swap or chain names. It unmarks the rows, so
// marks left by an earlier batch do not keep a row from its rename.
void CMaralSDB::BeginCameraRename() {
  cameraBatch_ = 1;
  Query("UPDATE POSITION_TB SET mod=0", kSlot);
  Query("UPDATE ALARM_EVENT_TB SET mod=0", kSlot);
  Query("UPDATE SCHEDULE_TB SET mod=0", kSlot);
}

// Events and schedules share their mod column with the camera batch, and this resets those marks
// too, so finish one batch before starting the other.
void CMaralSDB::BeginAlarmRename() {
  alarmBatch_ = 1;
  Query("UPDATE ALARM_EVENT_TB SET mod=0", kSlot);
  Query("UPDATE SCHEDULE_TB SET mod=0", kSlot);
}

// The counters below include the edited row itself if it is already stored, so a check for
// duplicates has to allow for it.
int CMaralSDB::Count(const std::string& sql, const SqlArgs& args) {
  Query(sql, args, kSlot);
  return GetRowCount(kSlot);
}

int CMaralSDB::CountUnitsByIp(const std::string& ip) { return Count("SELECT * FROM UNIT_TB WHERE ipAddress=?", {ip}); }
int CMaralSDB::CountUnitsByName(const std::string& name) {
  return Count("SELECT * FROM UNIT_TB WHERE unitName=?", {name});
}
int CMaralSDB::CountCamerasByName(const std::string& name) {
  return Count("SELECT * FROM CAMERA_TB WHERE cameraName=?", {name});
}
// Only cameras with trMode 2 count. SQLite ignores case in column names, so mcIp finds mcIP.
int CMaralSDB::CountCamerasByMulticastIp(const std::string& ip) {
  return Count("SELECT * FROM CAMERA_TB WHERE mcIp=? AND trMode=2", {ip});
}
int CMaralSDB::CountCamerasByMulticastPort(int port) {
  return Count("SELECT * FROM CAMERA_TB WHERE mcPort=? AND trMode=2", {port});
}
int CMaralSDB::CountAlarmsByName(const std::string& name) {
  return Count("SELECT * FROM ALARM_TB WHERE alarmName=?", {name});
}

std::string CMaralSDB::GetDayString(int map, int index) const {
  if (map != kDayTexts && map != kDayCodes) return {};
  const auto it = dayMaps_[map].find(std::to_string(index));
  return it != dayMaps_[map].end() ? it->second : std::string();
}

int CMaralSDB::GetDayIndex(int map, const std::string& text) const {
  if (map != kDayTexts && map != kDayCodes) return -1;
  // One map holds both directions; only a text whose entry is an index
  // is a day text (the index "3" itself is not a code).
  const auto it = dayMaps_[map].find(text);
  // "mon" finds "1" and returns 1. "1" finds "mon", whose letters fail the digit test, and returns
  // -1.
  if (it == dayMaps_[map].end() || it->second.empty()) return -1;
  for (char c : it->second) {
    if (c < '0' || c > '9') return -1;
  }
  return std::atoi(it->second.c_str());
}

// 0 for a well-formed dotted address and also for an empty one, 1 for anything else.
int CMaralSDB::CheckIpAddress(const std::string& address) {
  std::string_view text = address;
  if (text.empty()) return 0;
  for (int round = 0; round < 4; ++round) {
    const size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3) return 1;
    for (char c : part) {
      if (c < '0' || c > '9') return 1;
    }
    const int value = std::atoi(std::string(part).c_str());
    // The lower bounds turn away leading zeros: "01" is 1, under 10, and "099" is 99, under 100.
    if (part.size() == 2 && (value < 10 || value > 99)) return 1;
    if (part.size() == 3 && (value < 100 || value > 255)) return 1;
    text.remove_prefix(part.size());
    // The first three parts must be followed by a dot, which is removed; after the fourth nothing
    // may be left, so "1.2.3.4." fails at the end.
    if (round < 3) {
      if (text.empty() || text.front() != '.') return 1;
      text.remove_prefix(1);
    }
  }
  return text.empty() ? 0 : 1;
}

}  // namespace tuvo::setup
