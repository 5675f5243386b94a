#pragma once
// The result document of an alarm search: "/param/QueryID",
// "/param/NumOfResult", then one "/param/row" node per row (its value the
// row's number from 0) with one child per column in the row's order. The
// column "PoitionName" is given the name "PositionName".
#include <string>
#include <vector>

#include "framework/values/tree/util_values.h"
#include "services/database/store/alarm_database.h"

namespace tuvo::database {

UtilValues MakeResultDocument(const std::string& queryId, const std::vector<AlarmRow>& rows);

}  // namespace tuvo::database
