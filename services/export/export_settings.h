#pragma once
// The export service's settings (its configuration's active copy). Every
// wait here has its default as given; tests shorten them.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/values/tree/util_values.h"

namespace tuvo::exportavi {

struct ExportSettings {
  // Folders exports may go below; the first is the default folder
  // ("<data folder>/avi"), "/exportRoots" adds more (";"-separated).
  std::vector<std::string> roots;
  // The tuvo.play instance driven; -1: the first index of the camera node.
  int32_t playInstance = -1;
  // How long a seek or step may take to bring something before the play
  // time is asked and the step repeated.
  int32_t stepWaitMs = 2000;
  // The wait for the answer of a request to the sequencer.
  int32_t requestTimeoutMs = 4000;
  // Failed or fruitless requests in a row before the export gives up.
  int32_t retryLimit = 5;
  // The largest file an export writes.
  int64_t sizeLimit = 2130706432;
};

ExportSettings ReadExportSettings(const UtilValues& active, const std::string& dataFolder);

}  // namespace tuvo::exportavi
