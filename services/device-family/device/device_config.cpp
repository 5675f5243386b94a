/*
 * Answers lookups by walking a values tree anew on each call, with nothing cached between calls.
 * Text and Number read one path as an optional, and FindChild scans a list for the first child a
 * predicate accepts; the Read functions chain these from a unit or camera down to the wanted
 * entry. A missing step ends in an empty text or a default struct, not an error.
 * ReadCameraRegistrySettings differs in that it fetches a tree through a property client.
 */
#include "services/device-family/device/device_config.h"

#include <charconv>
#include <optional>

#include "framework/values/property/tuvo_client_session_property.h"

namespace tuvo {
namespace {

// A value as text, whatever its type; nullopt when it is missing.
std::optional<std::string> Text(const UtilValues& tree, const std::string& path) {
  const UtilTypedValue v = tree.GetValue(path.c_str());
  if (!v.IsValid()) return std::nullopt;
  if (v.GetType() == kTypeLong) return std::to_string(v.GetLong());
  if (v.GetType() == kTypeString) return v.GetString().Str();
  return std::nullopt;
}

// Goes through Text, so an id stored as the number 3 or as the string "3" reads the same. The
// whole text must be a decimal int32: "3a", " 3", an empty text and an overflowing value all give
// nullopt rather than a partial number.
std::optional<int32_t> Number(const UtilValues& tree, const std::string& path) {
  const auto text = Text(tree, path);
  if (!text) return std::nullopt;
  int32_t n = 0;
  const auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || p != text->data() + text->size()) return std::nullopt;
  return n;
}

// The path of the first child of `list` whose `key` reads `wanted`.
template <class Match>
std::optional<std::string> FindChild(const UtilValues& tree, const std::string& list, Match match) {
  const int32_t parent = tree.GetId(list.c_str());
  if (parent < 0) return std::nullopt;
  for (int32_t child = tree.GetChildId(parent, 0); child >= 0; child = tree.GetNextChildId(child)) {
    const std::string path = tree.GetFullPathName(child).Str();
    if (match(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

DeviceErrorTexts ReadDeviceErrorTexts(const UtilValues& config) {
  return {Text(config, "/errorMessage/notConnect").value_or(""), Text(config, "/errorMessage/notFoundCamera").value_or(""),
          Text(config, "/errorMessage/notEncoded").value_or("")};
}

std::string ReadCameraName(const UtilValues& config, int32_t unitId, int32_t channel) {
  // An entry without a readable id yields nullopt, which equals no int32, so it is skipped
  // whatever unitId is, even -1.
  const auto unit = FindChild(config, "/unitList", [&](const std::string& p) { return Number(config, p + "/id") == unitId; });
  if (!unit) return {};
  // Only the first unit with this id is searched; a channel listed under a later duplicate of the
  // unit is not found.
  const auto entry = FindChild(config, *unit + "/jpegChList",
                               [&](const std::string& p) { return Number(config, p + "/id") == channel; });
  return entry ? Text(config, *entry + "/name").value_or("") : std::string();
}

std::string ReadUnitName(const UtilValues& config, int32_t unitId) {
  const auto unit = FindChild(config, "/unitList", [&](const std::string& p) { return Number(config, p + "/id") == unitId; });
  return unit ? Text(config, *unit + "/name").value_or("") : std::string();
}

std::string ReadSerialCameraType(const UtilValues& config, int32_t unitId, int32_t port) {
  const auto unit = FindChild(config, "/unitList", [&](const std::string& p) { return Number(config, p + "/id") == unitId; });
  if (!unit) return {};
  const auto channel = FindChild(config, *unit + "/serialChList",
                                 [&](const std::string& p) { return Number(config, p + "/id") == port; });
  return channel ? Text(config, *channel + "/type").value_or("") : std::string();
}

SerialCameraPositions ReadStoredPositions(const UtilValues& cameras, const std::string& controlNode) {
  SerialCameraPositions out;
  const auto camera = FindChild(cameras, "/cameraList", [&](const std::string& p) {
    // A camera without this node gives nullopt and so does not match even an empty controlNode.
    return Text(cameras, p + "/live/control/targetNode") == controlNode;
  });
  if (!camera) return out;
  const std::string video = Text(cameras, *camera + "/live/video/targetNode").value_or("");
  const auto open = video.rfind('[');
  if (open != std::string::npos) {
    int32_t channel = -1;
    const char* begin = video.data() + open + 1;
    // Unlike Number, this accepts trailing characters, since the closing bracket follows the
    // digits: a text ending in "ch[3]" gives 3. If no number follows the bracket, videoChannel
    // keeps its default of -1.
    if (std::from_chars(begin, video.data() + video.size(), channel).ec == std::errc()) out.videoChannel = channel;
  }
  // FindChild serves as a plain loop here: its result is ignored and the work is done in the
  // predicate.
  FindChild(cameras, *camera + "/positionList", [&](const std::string& p) {
    const auto id = Number(cameras, p + "/id");
    const auto name = Text(cameras, p + "/name");
    const auto pan = Number(cameras, p + "/pan");
    const auto tilt = Number(cameras, p + "/tilt");
    const auto zoom = Number(cameras, p + "/zoom");
    // The tests ask whether each value is present, not whether it is nonzero, so a pan of 0 is
    // kept. emplace leaves an existing id untouched, which makes the first entry win.
    if (id && name && pan && tilt && zoom) out.positions.emplace(*id, StoredPosition{*name, *pan, *tilt, *zoom});
    return false;  // every entry
  });
  return out;
}

UtilValues ReadCameraRegistrySettings() {
  constexpr int32_t kWaitMs = 2000;
  TuvoClientSessionProperty registry(0, 0, kMakeShared);
  registry.SetTargetNode(BaseString("tuvo.camera.maral"), 0, BaseString("localSetting"), BaseString(""),
                         BaseString(""), 0, -1);
  if (!registry.StartProperty(false, true, kWaitMs)) return UtilValues();
  // Taken between start and stop, while the client is still running.
  UtilValues tree = registry.GetAllProperty();
  registry.StopProperty(kWaitMs);
  return tree;
}

}  // namespace tuvo
