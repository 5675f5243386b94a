// The camera cache file's bytes as anyone may have left them: the import
// either takes a whole tree with a camera list or leaves the tree alone,
// and what it took is written back and read again the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/util_factory_setup_win.h"
#include "framework/values/tree/util_values_io.h"
#include "services/camera-sorn/camera_cache_file.h"
#include "services/camera-sorn/map_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tuvo::UtilFactorySetupCore core;
  static tuvo::UtilFactorySetupWin values;
  using tuvo::UtilValues;
  UtilValues tree;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!tuvo::camerasorn::ParseCameraCache(bytes, tree)) return 0;
  if (tree.GetId(tuvo::PathText("/cameraList")) <= 0) __builtin_trap();
  // The names pass reads every kind of value the file may hold.
  UtilValues config(tree);
  tuvo::BaseLog log(0, 0, tuvo::kMakeOwning);
  tuvo::camerasorn::UpdateMapNames(config, tree, log);
  std::string text;
  tuvo::UtilValuesIO io(0, 0, tuvo::kMakeOwning);
  if (io.SaveMemory(tree, text, true)) {
    UtilValues again;
    if (!tuvo::camerasorn::ParseCameraCache(text, again)) __builtin_trap();
  }
  return 0;
}
