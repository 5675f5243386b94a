#pragma once
// Carrying the camera list's current names into the map data: recorder and
// camera names of the map cameras, position names and control nodes of the
// map views' camera entries, and each view's area-and-view name.
#include <cstdint>
#include <optional>

#include "framework/base/log/base_log.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::camerasorn {

// A number stored as a long, or as a text holding only a decimal integer
// (as a cache file written by another program may hold it); none else.
std::optional<int32_t> NumberOf(const UtilValues& tree, int32_t id);

// Edits the map data of `config` ("/map/…") from the camera list of
// `active` ("/cameraList"); writes a DEBUG record per change. True when a
// value was set. Position ids and numbers are compared as numbers whether
// they are stored as numbers or as text.
bool UpdateMapNames(UtilValues& config, const UtilValues& active, BaseLog& log);

}  // namespace tuvo::camerasorn
