/*
 * Starts from the defaults in ExportSettings and overlays what the active configuration gives, so
 * a missing value keeps its default.
 */
#include "services/export/export_settings.h"

#include "framework/session/server/request_values.h"

namespace tuvo::exportavi {

ExportSettings ReadExportSettings(const UtilValues& active, const std::string& dataFolder) {
  ExportSettings settings;
  // No separator is added, so dataFolder must end with one.
  settings.roots.push_back(dataFolder + "avi");
  if (!active.IsValid()) return settings;
  const std::string more = TextValue(active, "/exportRoots").value_or("");
  size_t at = 0;
  while (at < more.size()) {
    size_t end = more.find(';', at);
    if (end == std::string::npos) end = more.size();
    // Empty pieces are skipped: "/a;;/b" adds "/a" and "/b".
    if (end > at) settings.roots.push_back(more.substr(at, end - at));
    at = end + 1;
  }
  settings.playInstance = LongValue(active, "/playInstance").value_or(settings.playInstance);
  // Zero or negative values fall back too; playInstance bypasses this because -1 has a meaning
  // there.
  const auto positive = [&](const char* path, int32_t fallback) {
    const int32_t value = LongValue(active, path).value_or(fallback);
    return value > 0 ? value : fallback;
  };
  settings.stepWaitMs = positive("/stepWait", settings.stepWaitMs);
  settings.requestTimeoutMs = positive("/requestTimeout", settings.requestTimeoutMs);
  settings.retryLimit = positive("/retryLimit", settings.retryLimit);
  const std::string limit = TextValue(active, "/sizeLimit").value_or("");
  if (!limit.empty()) {
    try {
      const long long value = std::stoll(limit);
      // The configuration can only lower the limit: "5000" is taken, "4096" and "3000000000" leave
      // the default.
      if (value > 4096 && value <= settings.sizeLimit) settings.sizeLimit = value;
    } catch (...) {
    }
  }
  return settings;
}

}  // namespace tuvo::exportavi
