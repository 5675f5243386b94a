#pragma once
// The working database: one private SQLite file per run, holding every
// service's settings while the installer edits them. It makes the schema,
// logs every statement (passwords masked), keeps the transaction mark, and
// offers the row operations that carry a unit's, camera's or alarm input's
// new name into the tables that refer to it by name.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "setup/core/sqlite_db.h"

namespace tuvo::setup {

class CLogFile;
class TextTable;

class CMaralSDB : public CSqliteDB {
 public:
  static constexpr int kDayTexts = 0;  // display texts of the day maps
  static constexpr int kDayCodes = 1;  // "all", "mon" … "sat-sun"

  CMaralSDB() = default;
  ~CMaralSDB() override;

  // Makes a fresh private file in `folder` (the data folder's "tmp" when
  // empty), the schema and the day maps. 0 success, 1 failure.
  int Init(CLogFile* log, const TextTable* texts, const std::filesystem::path& folder = {});
  int CreateTables();
  const std::string& FileName() const { return fileName_; }

  int Query(const std::string& sql, int slot) override;
  int Query(const std::string& sql, const SqlArgs& args, int slot) override;
  int Begin();
  int Commit();
  static std::string EscapeQuote(const std::string& text);

  int InsertUnit(const std::string& unitType, int unitId, const std::string& unitName, const std::string& ipAddress,
                 const std::string& macAddress, const std::string& userName, const std::string& password,
                 const std::string& chInfo);
  int UpdateUnit(const std::string& unitType, int unitId, const std::string& unitName, const std::string& ipAddress,
                 const std::string& userName, const std::string& password, const std::string& chInfo);
  int DeleteUnit(const std::string& unitName);
  // The unit a device type and unit id identify, with what belongs to it
  // (names need not be unique nor present: imported devices may have none).
  int DeleteUnit(const std::string& unitType, int unitId);

  struct Camera {
    std::string unitType{};
    int unitId = 0, liveCh = 0, audioCh = 0, audioInCh = 0, ctrlCh = 0;
    std::string cameraName{}, cameraType{};
    int size = 0, fps = 0, contRec = 0, contRecFps = 0, preRec = 0, preRecFps = 0, preRecTime = 0, trMode = 0;
    std::string mcIP{};
    int mcPort = 0, exBtn = 0;
    std::string exName{}, exCommand{};
  };
  int InsertCamera(const Camera& c);
  // Uses the unit, channels, name, type, size and transmission of `c`.
  int UpdateCamera(const Camera& c);
  int UpdateCameraProperty(const std::string& unitType, int unitId, int liveCh, int fps, int contRec, int contRecFps,
                           int preRec, int preRecFps, int preRecTime, int exBtn, const std::string& exName,
                           const std::string& exCommand);
  int DeleteCamera(const std::string& unitType, int unitId, int liveCh);

  int InsertAlarm(const std::string& unitType, int unitId, int alarmCh, int alarmType, int alarmSense, int throughTime,
                  const std::string& alarmName);
  int UpdateAlarm(const std::string& unitType, int unitId, int alarmCh, int alarmType, int alarmSense, int throughTime,
                  const std::string& alarmName);
  int DeleteAlarm(const std::string& unitType, int unitId, int alarmCh, int alarmType);

  void BeginCameraRename();
  void EndCameraRename() { cameraBatch_ = 0; }
  void BeginAlarmRename();
  void EndAlarmRename() { alarmBatch_ = 0; }

  int CountUnitsByIp(const std::string& ipAddress);
  int CountUnitsByName(const std::string& unitName);
  int CountCamerasByName(const std::string& cameraName);
  int CountCamerasByMulticastIp(const std::string& mcIP);
  int CountCamerasByMulticastPort(int mcPort);
  int CountAlarmsByName(const std::string& alarmName);

  std::string GetDayString(int map, int index) const;
  int GetDayIndex(int map, const std::string& text) const;
  static int CheckIpAddress(const std::string& text);

  // The statement as its log line shows it: each "?" replaced by its value
  // (texts quoted with quotes doubled, secrets masked).
  static std::string Render(const std::string& sql, const SqlArgs& args);

  // A line of the setup log (level 1 errors reach the file).
  void Log(int level, const std::string& text);

 private:
  void LogResult(const std::string& shown, int rc);
  int Count(const std::string& sql, const SqlArgs& args);
  void RemoveFiles();

  int inTransaction_ = 0;
  std::string fileName_;
  CLogFile* log_ = nullptr;
  int initialised_ = 0;
  std::map<std::string, std::string> dayMaps_[2];
  int cameraBatch_ = 0;
  int alarmBatch_ = 0;
};

}  // namespace tuvo::setup
