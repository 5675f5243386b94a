#pragma once
// The settings of the alarm database, read from the root of the service's
// active configuration; a missing key takes its default.
#include <cstdint>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::database {

struct DatabaseSettings {
  std::string folder;  // ends with "/" unless configured otherwise
  std::string fileName = "Sorn_alarm.db";
  int32_t savePeriodDays = 14;
  int32_t maintenanceHour = 3;
  int32_t maintenanceMinute = 0;

  // The folder text followed directly by the file name.
  std::string Path() const { return folder + fileName; }
  // The result file of the searches, beside the database.
  std::string ResultPath() const { return folder + "select_ackHeader.export"; }
};

// `dataFolder` (with its trailing "/") gives the default folder "<data>db/".
DatabaseSettings ReadDatabaseSettings(const UtilValues& active, const std::string& dataFolder);

}  // namespace tuvo::database
