#pragma once
// The alarm table in one SQLite file: opened with its schema made sure on
// every open (a new or zero-length file gets the table and the index, an
// existing one is left as it is), one row per alarm, the search, and the
// daily deletion with compaction. One thread uses an object at a time.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "services/database/store/alarm_search_query.h"
#include "services/database/store/sqlite_handle.h"

namespace tuvo::database {

// The table and index exactly as every database file holds them (the
// seventh column is spelt "PoitionName" in every file).
inline constexpr const char* kCreateTable =
    "CREATE TABLE alarm(id INTEGER, AlarmNode, LiveNode, UTCTime, LocalTime, CameraName, PoitionName, AlarmString, "
    "Pan, Tilt, Zoom, PreAlarmRecTime, PostAlarmRecTime, PRIMARY KEY(id))";
inline constexpr const char* kCreateIndex = "CREATE INDEX idx_alm_utc ON alarm(UTCTime)";

struct AlarmRecord {
  std::string alarmNode;
  std::string liveNode;
  std::string utcTime;
  std::string localTime;
  std::string cameraName;
  std::string positionName;
  std::string alarmString;
  int64_t pan = -1;
  int64_t tilt = -1;
  int64_t zoom = -1;
  int64_t preAlarmRecTime = -1;
  int64_t postAlarmRecTime = -1;
};

// Column name → value text, in byte order of the names.
using AlarmRow = std::map<std::string, std::string>;

enum class SearchStatus { kOk, kFailed, kTooManyRows };

class AlarmDatabase {
 public:
  // Opens the file and makes sure of the table and index; false (closed)
  // when the file cannot be opened or is not a database.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return connection_.IsOpen(); }
  bool Close() { return connection_.Close(); }

  bool Insert(const AlarmRecord& record, std::string& error);
  // Rows of the search in result order; kTooManyRows when more than
  // `maxRows` rows would come (`rows` then holds the first maxRows).
  SearchStatus Select(const AlarmSearch& search, size_t maxRows, std::vector<AlarmRow>& rows, std::string& error);
  // Deletes the rows whose LocalTime is at or before `cutOff` (a time text).
  bool DeleteUpTo(const std::string& cutOff, std::string& error);
  bool Compact(std::string& error);

 private:
  SqliteConnection connection_;
};

}  // namespace tuvo::database
