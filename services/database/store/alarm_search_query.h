#pragma once
// An alarm search: its parameters and the one statement they make. The
// statement text depends only on which parameters are present; every value
// (times, nodes, alarm text, the row limit) is a bound parameter.
#include <cstdint>
#include <string>
#include <vector>

namespace tuvo::database {

struct AlarmSearch {
  std::string queryId;
  std::string startTime;  // lower bound of UTCTime, inclusive; empty: none
  std::string endTime;    // upper bound of UTCTime, inclusive; empty: none
  std::string searchOrigin;
  std::string liveNode;
  std::string alarmNode;
  std::string alarmString;
  std::string sortDirection;
  int64_t responseLimit = 0;  // at most this many rows when above 0
};

struct AlarmSearchStatement {
  std::string sql;
  // Bound in order from parameter 1; the last is the limit when `limited`.
  std::vector<std::string> texts;
  bool limited = false;
  int64_t limit = 0;
};

AlarmSearchStatement MakeSelectQuery(const AlarmSearch& search);

}  // namespace tuvo::database
