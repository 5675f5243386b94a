/*
 * Copies a configuration tree into plain structs during a single hold of the tree's lock.
 * ReadUnitList takes the lock, reads the service settings and walks the children of /unitList;
 * ReadUnit fills one entry for each and calls ReadChannels for its four lists. The small helpers
 * turn a path below a node into a node id and a missing node into -1, an empty text or no value.
 * They take no lock themselves, so they belong inside ReadUnitList's hold.
 */
#include "services/device-family/core/unit_list_reader.h"

namespace tuvo {
namespace {

// Given to both Lock and Unlock in ReadUnitList; change it for both together.
constexpr int32_t kTagRead = 40;

// Converts through the tree's GetLong, so an id stored as the text "7" reads as 7. The -1 here
// covers a path that does not exist.
int32_t EntryLong(const UtilValues& config, int32_t parent, const char* path) {
  const int32_t id = config.GetId(parent, PathText(path));
  if (id < 0) return -1;
  bool ok = true;
  return config.GetLong(id, ok);
}

// The text of the value `id`; none when there is no such value.
std::optional<std::string> TextOf(const UtilValues& config, int32_t id) {
  if (id < 0) return std::nullopt;
  bool ok = true;
  // The text is copied into the returned string, so the result does not depend on the tree after
  // the unlock. A node that exists but yields no text gives an empty string, not nullopt.
  const char* text = config.GetStringPtr(id, ok);
  return ok && text != nullptr ? text : "";
}

// Keeps a missing node apart from an empty text; EntryText below gives up that difference.
std::optional<std::string> TextIfPresent(const UtilValues& config, int32_t parent, const char* path) {
  return TextOf(config, config.GetId(parent, PathText(path)));
}

std::string EntryText(const UtilValues& config, int32_t parent, const char* path) {
  return TextIfPresent(config, parent, path).value_or("");
}

// A missing list and a list without entries both give an empty vector. The same fields are read
// for all four kinds of list, and those an entry does not have stay at -1 or empty.
std::vector<ChannelEntry> ReadChannels(const UtilValues& config, int32_t unit, const char* list) {
  std::vector<ChannelEntry> channels;
  const int32_t listId = config.GetId(unit, PathText(list));
  if (listId < 0) return channels;
  for (int32_t entry = config.GetChildId(listId, 0); entry > 0; entry = config.GetNextChildId(entry)) {
    ChannelEntry ch;
    ch.nodeId = entry;
    ch.id = EntryLong(config, entry, "id");
    ch.transmissionMode = EntryText(config, entry, "transmissionMode");
    ch.framerate = EntryLong(config, entry, "framerate");
    ch.framesize = EntryText(config, entry, "framesize");
    ch.assured = EntryLong(config, entry, "assured");
    ch.lowdelay = EntryLong(config, entry, "lowdelay");
    ch.type = EntryText(config, entry, "type");
    channels.push_back(std::move(ch));
  }
  return channels;
}

UnitEntry ReadUnit(const UtilValues& config, int32_t entry) {
  UnitEntry unit;
  unit.nodeId = entry;
  bool ok = true;
  // The slot is the value of the unit node itself, not of a child. A failed read becomes -1 so
  // that it cannot be taken for slot 0, which is a real slot.
  unit.slotValue = config.GetLong(entry, ok);
  if (!ok) unit.slotValue = -1;
  unit.id = EntryLong(config, entry, "id");
  unit.ip = EntryText(config, entry, "ip");
  unit.httpPort = EntryLong(config, entry, "httpPort");
  unit.alarmPort = EntryLong(config, entry, "alarmPort");
  unit.jpegPort = EntryLong(config, entry, "jpegPort");
  unit.g711Port = EntryLong(config, entry, "g711Port");
  unit.g711InPort = EntryLong(config, entry, "g711InPort");
  unit.com1Port = EntryLong(config, entry, "com1Port");
  unit.com2Port = EntryLong(config, entry, "com2Port");
  unit.userName = EntryText(config, entry, "userName");
  // An empty password (a unit written from the list's template, as the
  // setup program does) is no password of its own: the default applies.
  unit.password = TextIfPresent(config, entry, "password");
  if (unit.password && unit.password->empty()) unit.password.reset();
  unit.alarmChannels = ReadChannels(config, entry, "alarmChList");
  unit.jpegChannels = ReadChannels(config, entry, "jpegChList");
  unit.g711Channels = ReadChannels(config, entry, "g711ChList");
  unit.serialChannels = ReadChannels(config, entry, "serialChList");
  return unit;
}

}  // namespace

UnitList ReadUnitList(UtilValues& config) {
  UnitList list;
  // Without the lock nothing is read, and the caller gets the same defaults that an empty tree
  // gives.
  if (!config.Lock(kTagRead)) return list;
  list.searchHttpPort = config.GetLong(PathText("/comServiceInfo/searchHttpPort"));
  list.serialContConnect = config.GetBool(PathText("/comServiceInfo/serialContConnect"));
  list.defaultPassword = TextOf(config, config.GetId(PathText("/comServiceInfo/defaultPassword"))).value_or("");
  const int32_t units = config.GetId(PathText("/unitList"));
  if (units >= 0) {
    for (int32_t entry = config.GetChildId(units, 0); entry > 0; entry = config.GetNextChildId(entry)) {
      list.units.push_back(ReadUnit(config, entry));
    }
  }
  // An early return added between Lock and this line would leave the tree locked.
  config.Unlock(kTagRead);
  return list;
}

}  // namespace tuvo
