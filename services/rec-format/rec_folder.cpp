/*
 * Appends "rec" straight to the data path, which must bring its own closing slash.
 */
#include "services/rec-format/rec_folder.h"

#include "framework/base/system/util_system_info.h"

namespace tuvo::rec {

std::string DefaultRecDir() {
  UtilSystemInfo info(0);
  return info.GetDataPath().Str() + "rec";
}

}  // namespace tuvo::rec
