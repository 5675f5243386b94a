/*
 * Keeps alarms as rows of one SQLite table. Open must succeed before the other calls, because each
 * of them prepares its own statement on the shared connection_ and reports failure when there is
 * none. Insert adds a row, Select runs the statement MakeSelectQuery builds and returns each row
 * as a map, and DeleteUpTo followed by Compact removes old rows and gives their space back.
 */
#include "services/database/store/alarm_database.h"

namespace tuvo::database {
namespace {

// The stored schema text of an "IF NOT EXISTS" statement is the statement
// without that clause, so files made here read exactly like the table's
// definition.
std::string IfNotExists(std::string_view create, std::string_view kind) {
  // Only the length of kind is used: "CREATE TABLE alarm(..." becomes "CREATE TABLE IF NOT EXISTS
  // alarm(...".
  std::string text(create);
  text.insert(kind.size(), " IF NOT EXISTS");
  return text;
}

}  // namespace

bool AlarmDatabase::Open(const std::string& path, std::string& error) {
  if (!connection_.Open(path, error)) return false;
  // SQLite reads the file's header only when a statement needs it, so a file that is no database
  // fails here rather than in the open above; closing then keeps IsOpen from answering true.
  if (!connection_.Run(IfNotExists(kCreateTable, "CREATE TABLE"), error) ||
      !connection_.Run(IfNotExists(kCreateIndex, "CREATE INDEX"), error)) {
    connection_.Close();
    return false;
  }
  return true;
}

bool AlarmDatabase::Insert(const AlarmRecord& record, std::string& error) {
  SqliteStatement statement(connection_,
                            "INSERT INTO alarm(AlarmNode, LiveNode, UTCTime, LocalTime, CameraName, PoitionName, "
                            "AlarmString, Pan, Tilt, Zoom, PreAlarmRecTime, PostAlarmRecTime) "
                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Every value is stored as text, the numbers as their decimal form.
  const std::string texts[] = {record.alarmNode,
                               record.liveNode,
                               record.utcTime,
                               record.localTime,
                               record.cameraName,
                               record.positionName,
                               record.alarmString,
                               std::to_string(record.pan),
                               std::to_string(record.tilt),
                               std::to_string(record.zoom),
                               std::to_string(record.preAlarmRecTime),
                               std::to_string(record.postAlarmRecTime)};
  bool bound = statement.IsValid();
  for (int i = 0; bound && i < static_cast<int>(std::size(texts)); ++i) bound = statement.BindText(i + 1, texts[i]);
  if (!bound || statement.Step() != SQLITE_DONE) {
    error = statement.Error();
    return false;
  }
  return true;
}

SearchStatus AlarmDatabase::Select(const AlarmSearch& search, size_t maxRows, std::vector<AlarmRow>& rows,
                                   std::string& error) {
  rows.clear();
  const AlarmSearchStatement query = MakeSelectQuery(search);
  SqliteStatement statement(connection_, query.sql);
  bool bound = statement.IsValid();
  int index = 1;
  for (const std::string& text : query.texts) bound = bound && statement.BindText(index++, text);
  // After the texts, index already stands at the limit's parameter: two texts take 1 and 2, the
  // limit 3.
  if (query.limited) bound = bound && statement.BindInt64(index, query.limit);
  if (!bound) {
    error = statement.Error();
    return SearchStatus::kFailed;
  }
  int code = SQLITE_ROW;
  while ((code = statement.Step()) == SQLITE_ROW) {
    // The row just stepped to is one beyond maxRows: with maxRows 2 the third row ends the search,
    // and error stays untouched.
    if (rows.size() == maxRows) return SearchStatus::kTooManyRows;
    AlarmRow row;
    for (int column = 0; column < statement.ColumnCount(); ++column) {
      row.emplace(statement.ColumnName(column), statement.ColumnText(column));
    }
    rows.push_back(std::move(row));
  }
  if (code != SQLITE_DONE) {
    error = statement.Error();
    rows.clear();
    return SearchStatus::kFailed;
  }
  return SearchStatus::kOk;
}

bool AlarmDatabase::DeleteUpTo(const std::string& cutOff, std::string& error) {
  // Times compare as text, which follows time order as long as they are digit strings of equal
  // width, like those CutOffText makes. Deleting no row is still success.
  SqliteStatement statement(connection_, "DELETE from alarm where LocalTime <= ?");
  if (!statement.BindText(1, cutOff) || statement.Step() != SQLITE_DONE) {
    error = statement.Error();
    return false;
  }
  return true;
}

// VACUUM rewrites the file without the pages freed by deletion; SQLite refuses it inside an open
// transaction.
bool AlarmDatabase::Compact(std::string& error) { return connection_.Run("VACUUM", error); }

}  // namespace tuvo::database
