/*
 * Lays the active configuration over the defaults of DatabaseSettings. An invalid tree leaves
 * those defaults as they are, and only the folder is filled in afterwards, because its default
 * depends on dataFolder.
 */
#include "services/database/service/database_settings.h"

#include <algorithm>

#include "services/database/service/database_values.h"

namespace tuvo::database {
namespace {

// A value that cannot be read gives def, while one out of range moves to the nearer bound: a
// savePeriod of 5000 becomes 3650, a maintenanceHour of -1 becomes 0.
int32_t Long(const UtilValues& tree, const char* path, int32_t def, int32_t minimum, int32_t maximum) {
  bool ok = true;
  const int32_t value = tree.GetLong(PathText(path), ok);
  return ok ? std::clamp(value, minimum, maximum) : def;
}

}  // namespace

DatabaseSettings ReadDatabaseSettings(const UtilValues& active, const std::string& dataFolder) {
  DatabaseSettings settings;
  if (active.IsValid()) {
    settings.folder = Text(active, "/DBFolderPath");
    const std::string name = Text(active, "/DBFileName");
    if (!name.empty()) settings.fileName = name;
    // Ten years at most: the cut-off stays a four-digit year.
    settings.savePeriodDays = Long(active, "/savePeriod", 14, 0, 3650);
    settings.maintenanceHour = Long(active, "/maintenanceHour", 3, 0, 23);
    settings.maintenanceMinute = Long(active, "/maintenanceMinute", 0, 0, 59);
  }
  // Folders written for the original system use "\" between levels.
  std::replace(settings.folder.begin(), settings.folder.end(), '\\', '/');
  if (settings.folder.empty()) settings.folder = dataFolder + "db/";
  return settings;
}

}  // namespace tuvo::database
