/*
 * Brings the names stored in the map configuration in line with the merged camera list. A map
 * camera is tied to a list camera by the text of its video node, not by name or number; from that
 * camera come the recorder and camera names, then the position names and control nodes of the view
 * entries with the same map number. A second pass composes the views' combined area and view
 * names. Writes go through Change, which sets only texts that differ, so the returned flag tells
 * whether anything was set.
 */
#include "services/camera-sorn/map_names.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tuvo::camerasorn {
namespace {

std::optional<std::string> TextAt(const UtilValues& tree, int32_t parent, const char* path) {
  const int32_t id = tree.GetId(parent, PathText(path));
  bool ok = id > 0 && tree.GetValue(id).IsValid();
  const char* text = ok ? tree.GetStringPtr(id, ok) : nullptr;
  if (!ok || text == nullptr) return std::nullopt;
  return std::string(text);
}

std::optional<int32_t> NumberAt(const UtilValues& tree, int32_t parent, const char* path) {
  return NumberOf(tree, tree.GetId(parent, PathText(path)));
}

// Sets the text at `path` below `parent` when it differs; true when set.
bool Change(UtilValues& tree, int32_t parent, const char* path, const std::string& wanted, const char* record,
            BaseLog& log) {
  const std::optional<std::string> now = TextAt(tree, parent, path);
  if (now && *now == wanted) return false;
  const int32_t id = tree.GetId(parent, PathText(path));
  // A missing node is not made, so the configuration keeps its shape and the child indices
  // EachChild is walking stay valid.
  if (id <= 0 || !tree.SetValue(id, UtilTypedValue(wanted.c_str(), 0, kMakeOwning))) return false;
  log.Debug(0, BaseString(record), BaseString(wanted));
  return true;
}

// The children of the list at `path`, from its first element on.
template <class F>
void EachChild(const UtilValues& tree, int32_t parent, const char* path, F f) {
  // Parent 0 stands for a path from the root of the tree.
  const int32_t list = parent == 0 ? tree.GetId(PathText(path)) : tree.GetId(parent, PathText(path));
  const int32_t count = list > 0 ? tree.GetSizeOfChildlen(list) : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t child = tree.GetChildId(list, i);
    if (child > 0) f(child);
  }
}

int32_t CameraOfVideoNode(const UtilValues& active, const std::string& node) {
  int32_t found = -1;
  EachChild(active, 0, "/cameraList", [&](int32_t camera) {
    // The first match wins; later cameras with the same node are passed over. A camera without a
    // readable node yields no value, which never equals a text.
    if (found < 0 && TextAt(active, camera, "live/video/targetNode") == node) found = camera;
  });
  return found;
}

int32_t PositionOf(const UtilValues& active, int32_t camera, int32_t number) {
  int32_t found = -1;
  EachChild(active, camera, "positionList", [&](int32_t position) {
    if (found < 0 && NumberAt(active, position, "id") == number) found = position;
  });
  return found;
}

bool UpdateViewEntries(UtilValues& config, const UtilValues& active, int32_t mapNo, int32_t camera, BaseLog& log) {
  bool changed = false;
  const std::optional<std::string> controlNode = TextAt(active, camera, "live/control/targetNode");
  EachChild(config, 0, "/map/mapViewList", [&](int32_t view) {
    EachChild(config, view, "mapViewCameraList", [&](int32_t entry) {
      if (NumberAt(config, entry, "cameraNo") != mapNo) return;
      const std::optional<int32_t> positionNo = NumberAt(config, entry, "positionNo");
      if (!positionNo || !TextAt(config, entry, "positionName")) return;
      // The number is matched with a position's "id", not with its place in the list. When the
      // camera has no such position, the entry's control node is left as it is too.
      const int32_t position = PositionOf(active, camera, *positionNo);
      if (position < 0) return;
      if (const std::optional<std::string> name = TextAt(active, position, "name")) {
        // Change stands left of the || so that it still runs when `changed` is already true.
        changed = Change(config, entry, "positionName", *name, "change posision Name", log) || changed;
      }
      if (controlNode) {
        changed = Change(config, entry, "targetNodeName", *controlNode, "change targetNodeName", log) || changed;
      }
    });
  });
  return changed;
}

}  // namespace

// Takes a long as it is, and a text only when the whole of it is one decimal number: " 12 " gives
// 12, while "12a", "-" or blanks alone give nothing. Values of other types give nothing either.
std::optional<int32_t> NumberOf(const UtilValues& tree, int32_t id) {
  if (id <= 0) return std::nullopt;
  const UtilTypedValue value = tree.GetValue(id);
  if (!value.IsValid()) return std::nullopt;
  if (value.GetType() == kTypeLong) return value.GetLong();
  if (value.GetType() != kTypeString || value.GetStringPtr() == nullptr) return std::nullopt;
  std::string text = value.GetStringPtr();
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, last - first + 1);
  // strtol sets errno on overflow but never clears it, so an older error would reject a good
  // number. Where long has 64 bits, 3000000000 converts without an error, hence the range test
  // below.
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(number);
}

bool UpdateMapNames(UtilValues& config, const UtilValues& active, BaseLog& log) {
  log.Debug(0, BaseString(""), BaseString("updateName() in"));
  bool changed = false;
  EachChild(config, 0, "/map/mapCameraList", [&](int32_t mapCamera) {
    const std::optional<int32_t> no = NumberAt(config, mapCamera, "no");
    const std::optional<std::string> maralName = TextAt(config, mapCamera, "maralName");
    const std::optional<std::string> cameraName = TextAt(config, mapCamera, "cameraName");
    const std::optional<std::string> node = TextAt(config, mapCamera, "targetNode");
    // All four must be readable before anything is changed, so an incomplete map camera also
    // leaves its view entries untouched.
    if (!no || !maralName || !cameraName || !node) return;
    const int32_t camera = CameraOfVideoNode(active, *node);
    if (camera < 0) return;
    if (const std::optional<std::string> recorder = TextAt(active, camera, "maral/name")) {
      changed = Change(config, mapCamera, "maralName", *recorder, "change maral Name", log) || changed;
    }
    if (const std::optional<std::string> name = TextAt(active, camera, "name")) {
      changed = Change(config, mapCamera, "cameraName", *name, "change camera Name", log) || changed;
    }
    changed = UpdateViewEntries(config, active, *no, camera, log) || changed;
  });
  EachChild(config, 0, "/map/mapViewList", [&](int32_t view) {
    const std::optional<std::string> viewName = TextAt(config, view, "name");
    const std::optional<int32_t> areaNo = NumberAt(config, view, "areaNo");
    if (!viewName || !areaNo) return;
    int32_t area = -1;
    EachChild(config, 0, "/map/mapAreaList", [&](int32_t a) {
      if (area < 0 && NumberAt(config, a, "no") == *areaNo) area = a;
    });
    if (area < 0) return;
    // Joined without a separator: area "North" and view "Gate" give "NorthGate". An area without a
    // readable name adds nothing.
    const std::string wanted = TextAt(config, area, "name").value_or("") + *viewName;
    changed = Change(config, view, "areaViewName", wanted, "change areaViewName", log) || changed;
  });
  return changed;
}

}  // namespace tuvo::camerasorn
