/*
 * Reads one channel's settings from the configuration tree, and builds node names and command
 * answers. The small read helpers turn a missing parent, a missing key or a failed read into
 * nullopt or an empty text, so ReadStreamChannelEntry needs no check after each step. It takes all
 * its values under one lock.
 */
#include "services/device-family/objects/stream_object_support.h"

#include "framework/base/object/util_typed_value.h"

namespace tuvo {
namespace {

std::optional<int32_t> LongAt(const UtilValues& config, int32_t parent, const char* name) {
  if (parent < 0) return std::nullopt;
  const int32_t id = config.GetId(parent, PathText(name));
  if (id < 0) return std::nullopt;
  bool ok = true;
  const int32_t value = config.GetLong(id, ok);
  return ok ? std::optional<int32_t>(value) : std::nullopt;
}

std::optional<std::string> TextAt(const UtilValues& config, int32_t parent, const char* name) {
  if (parent < 0) return std::nullopt;
  const int32_t id = config.GetId(parent, PathText(name));
  if (id < 0) return std::nullopt;
  bool ok = true;
  const char* text = config.GetStringPtr(id, ok);
  // Copies the text while the caller holds the lock, so the entry keeps no pointer from the tree
  // after Unlock.
  return ok && text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

std::string ConfigText(const UtilValues& config, const char* path) {
  if (!config.GetValue(PathText(path)).IsValid()) return "";
  bool ok = true;
  const char* text = config.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? std::string(text) : std::string();
}

}  // namespace

StreamChannelEntry ReadStreamChannelEntry(UtilValues& config, int32_t nodeId) {
  constexpr int32_t kTagRead = 0;
  StreamChannelEntry entry;
  if (!config.Lock(kTagRead)) return entry;
  // Comes before the node check because it lies at the root: an object without a valid node still
  // gets this text.
  entry.notEncodedText = ConfigText(config, "/errorMessage/notEncoded");
  if (nodeId <= 0) {
    config.Unlock(kTagRead);
    return entry;
  }
  // Climbs from the channel to its list and on to the unit. If a step is missing, unit is -1 and
  // the helpers answer nullopt, which leaves the unit's fields at their defaults.
  const int32_t list = config.GetParentId(nodeId);
  const int32_t unit = list >= 0 ? config.GetParentId(list) : -1;
  entry.channelId = LongAt(config, nodeId, "id").value_or(0);
  entry.unitId = LongAt(config, unit, "id").value_or(0);
  entry.notConnectTimeoutMs = LongAt(config, unit, "notConnectTimeout").value_or(0);
  entry.unitIp = TextAt(config, unit, "ip").value_or("");
  entry.cameraName = TextAt(config, nodeId, "name").value_or("");
  // Stays optional, so that an absent key can be told from an empty text or a port of 0.
  entry.multicastIp = TextAt(config, nodeId, "multicastIp");
  entry.multicastPort = LongAt(config, nodeId, "multicastPort");
  entry.unitJpegPort = LongAt(config, unit, "jpegPort");
  entry.unitPassword = TextAt(config, unit, "password");
  entry.transmissionMode = TextAt(config, nodeId, "transmissionMode").value_or("");
  config.Unlock(kTagRead);
  return entry;
}

std::string ChannelNodeName(const std::string& service, int32_t unitId, int32_t channelId) {
  // Service "tuvo.com.kd-109" with unit 3 and channel 11 gives
  // "tuvo.com.kd-109[0]/unit[3]/ch[11]".
  return service + "[0]/unit[" + std::to_string(unitId) + "]/ch[" + std::to_string(channelId) + "]";
}

void ReplaceWithAnswer(TuvoMessage& message, const char* interfaceName, const std::optional<std::string>& command,
                       std::optional<int32_t> rate) {
  UtilValues answer(0, kValuesFlat, kMakeShared);
  answer.PutValue(PathText("/interface"), UtilTypedValue(interfaceName, 0, kMakeOwning));
  if (command) answer.PutValue(PathText("/command"), UtilTypedValue(command->c_str(), 0, kMakeOwning));
  // Tests whether a rate was given, not its value, so a rate of 0 is still written.
  if (rate) answer.PutValue(PathText("/param/rate"), UtilTypedValue(*rate, 0, kMakeOwning));
  message.SetValues(answer);
}

}  // namespace tuvo
