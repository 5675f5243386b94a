/*
 * Turns an alarm search into nested SQL: the inner SELECT filters by the given parameters and
 * picks rows in time order up to the limit, and the outer one only arranges those rows.
 */
#include "services/database/store/alarm_search_query.h"

namespace tuvo::database {

AlarmSearchStatement MakeSelectQuery(const AlarmSearch& search) {
  AlarmSearchStatement statement;
  std::string where;
  auto condition = [&](const char* test, const std::string& value) {
    // Test and value are added together, so the placeholders and texts keep the same order; an
    // empty value adds neither.
    if (value.empty()) return;
    where += where.empty() ? " WHERE " : " AND ";
    where += test;
    statement.texts.push_back(value);
  };
  condition("UTCTime >= ?", search.startTime);
  condition("UTCTime <= ?", search.endTime);
  condition("LiveNode = ?", search.liveNode);
  condition("AlarmNode = ?", search.alarmNode);
  condition("AlarmString = ?", search.alarmString);

  // A search bounded only above, or both ways from the end, wants the
  // latest rows when a limit cuts the range.
  const bool bothFromEnd =
      !search.startTime.empty() && !search.endTime.empty() && search.searchOrigin == "FromEndTime";
  const bool onlyEnd = search.startTime.empty() && !search.endTime.empty();
  std::string inner = "SELECT * FROM alarm" + where + " ORDER BY UTCTime" + (bothFromEnd || onlyEnd ? " DESC" : " ASC");
  if (search.responseLimit > 0) {
    inner += " LIMIT ?";
    statement.limited = true;
    statement.limit = search.responseLimit;
  }
  statement.sql = "SELECT * FROM (" + inner + ")";
  // Sorting outside the limit leaves the choice of rows alone: of times 1 to 5 with only an end
  // bound and limit 2, the inner SELECT picks 5 and 4, and "Ascending" returns 4, 5.
  if (search.sortDirection == "Ascending") statement.sql += " ORDER BY UTCTime ASC";
  if (search.sortDirection == "Descending") statement.sql += " ORDER BY UTCTime DESC";
  return statement;
}

}  // namespace tuvo::database
