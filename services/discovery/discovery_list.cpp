/*
 * Keeps the units found by searches beside the trees read from them, and merges both into the
 * active configuration tree. ApplySearch adds, marks and ages entries, ToFetch names the addresses
 * to read, and ApplyTree stores a tree and makes its entry READY. A true result from ApplySearch
 * or ApplyTree means the stored trees changed, so the services RebuildActiveTree merged earlier
 * are out of date. Wherever an entry is erased, its tree in units_ goes with it.
 */
#include "services/discovery/discovery_list.h"

#include <algorithm>

namespace tuvo::discovery {
namespace {

std::string Text(const UtilValues& tree, const char* path) {
  bool ok = true;
  const char* text = tree.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? std::string(text) : std::string();
}

// `missing` stands for an absent node as well as for one that does not read as a number.
int32_t Long(const UtilValues& tree, int32_t parentId, const char* path, int32_t missing) {
  const int32_t id = parentId == 0 ? tree.GetId(PathText(path)) : tree.GetId(parentId, PathText(path));
  if (id < 0) return missing;
  bool ok = true;
  const int32_t value = tree.GetLong(id, ok);
  return ok ? value : missing;
}

// A child `name` of `parentId`, made when it is not there; -1 on failure.
int32_t Child(UtilValues& tree, int32_t parentId, const char* name) {
  const int32_t id = tree.GetId(parentId, PathText(name));
  if (id >= 0) return id;
  UtilNode node(0, 0, kMakeShared);
  if (!node.HasImplementation() || !node.SetName(PathText(name))) return -1;
  return tree.AddChildNode(node, parentId, -1);
}

// The list node at `path` of the root, made when missing, emptied.
int32_t EmptyList(UtilValues& tree, const char* name) {
  const int32_t id = Child(tree, 0, name);
  if (id >= 0) tree.DeleteChildNodes(id);
  return id;
}

// Copies every `_service` entry of `source` below `list`; with `ip` given,
// each copy takes the unit's group and address.
void CopyServices(const UtilValues& source, UtilValues& active, int32_t list, const std::string& ip, int32_t group) {
  const int32_t sourceList = source.GetId(PathText("/serviceList"));
  if (sourceList < 0) return;
  const int32_t count = source.GetSizeOfChildlen(sourceList);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t entry = source.GetChildId(sourceList, i);
    if (entry < 0 || source.GetNodeName(entry).Str() != "_service") continue;
    if (!source.CopyTo(entry, active, list)) continue;
    if (ip.empty()) continue;
    // The copy is taken to be the last child, so nothing may be added to `list` between CopyTo and
    // this line.
    const int32_t copy = active.GetChildId(list, active.GetSizeOfChildlen(list) - 1);
    if (copy < 0) continue;
    const int32_t groupId = Child(active, copy, "group");
    if (groupId >= 0) active.SetLong(groupId, group);
    const int32_t ipId = Child(active, copy, "ip");
    if (ipId >= 0) active.SetString(ipId, PathText(ip));
  }
}

}  // namespace

void DiscoveryList::AddConfigured(DiscoveryEntry entry) {
  entry.configured = true;
  if (entry.status.empty()) entry.status = kStatusChange;
  entries_.push_back(std::move(entry));
}

// The pointer leads into entries_, so a later push_back or erase can make it invalid.
DiscoveryEntry* DiscoveryList::Find(const std::string& ip) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const DiscoveryEntry& e) { return e.ip == ip; });
  return found == entries_.end() ? nullptr : &*found;
}

bool DiscoveryList::ApplySearch(const std::map<std::string, std::string>& answers) {
  for (DiscoveryEntry& entry : entries_) {
    if (!entry.configured && answers.find(entry.ip) == answers.end()) ++entry.missed;
  }
  for (const auto& [ip, update] : answers) {
    if (ip.empty()) continue;
    DiscoveryEntry* entry = Find(ip);
    if (entry == nullptr) {
      DiscoveryEntry fresh;
      fresh.ip = ip;
      fresh.update = update;
      entries_.push_back(std::move(fresh));
      continue;
    }
    entry->missed = 0;
    // Any difference counts, not just a later mark. An equal mark leaves the status alone, so a
    // READY unit is not read again and one still at CHANGE stays due.
    if (entry->update != update) {
      entry->update = update;
      entry->status = kStatusChange;
    }
  }
  bool changed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // With a limit of 3, an entry survives its first and second miss in a row and goes on the
    // third.
    if (it->missed < kAgeOutSearches) {
      ++it;
      continue;
    }
    // The erase stands before `|| changed` because the short circuit would skip it once `changed`
    // is true.
    changed = units_.erase(it->ip) > 0 || changed;
    it = entries_.erase(it);
  }
  return changed;
}

std::vector<std::string> DiscoveryList::ToFetch() const {
  std::vector<std::string> ips;
  for (const DiscoveryEntry& entry : entries_) {
    // A configured entry without an update mark is held back until a search answer supplies one.
    if (!entry.ip.empty() && !entry.update.empty() && entry.status != kStatusReady) ips.push_back(entry.ip);
  }
  return ips;
}

bool DiscoveryList::ApplyTree(const std::string& ip, const UtilValues& tree) {
  DiscoveryEntry* entry = Find(ip);
  if (entry == nullptr) return false;
  entry->name = Text(tree, "/unit/name");
  entry->modelName = Text(tree, "/unit/modelName");
  entry->groupNum = Long(tree, 0, "/unit/groupNum", -1);
  entry->status = kStatusReady;
  entry->read = true;
  // Copied out because the erase loop below shifts the entries, after which `entry` may point at
  // another unit.
  const std::string name = entry->name;
  const int32_t group = entry->groupNum;
  bool changed = false;
  // The same unit at another address moved: its old entry goes. A unit
  // without a name cannot be told from others and keeps its entries.
  if (!name.empty()) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->ip != ip && it->read && it->name == name && it->groupNum == group) {
        changed = units_.erase(it->ip) > 0 || changed;
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // A unit of group 0 stays listed but its services are not merged, so a tree stored under an
  // earlier group is dropped. A missing group reads as -1 and is stored.
  if (group != 0) {
    UtilValues stored = tree.CopyTree(0);
    if (stored.HasImplementation()) {
      stored.PutValue(PathText("/unit/ip"), UtilTypedValue(ip.c_str(), 0, kMakeOwning));
      units_[ip] = stored;
      changed = true;
    }
  } else {
    changed = units_.erase(ip) > 0 || changed;
  }
  return changed;
}

void RebuildActiveTree(UtilValues& active, const UtilValues& local, const DiscoveryList& list) {
  const int32_t services = EmptyList(active, "serviceList");
  if (services >= 0) {
    // The empty address makes CopyServices leave the group and address of local entries as they
    // are.
    CopyServices(local, active, services, "", 0);
    for (const auto& [ip, tree] : list.Units()) CopyServices(tree, active, services, ip, Long(tree, 0, "/unit/groupNum", -1));
  }
  const int32_t discovery = EmptyList(active, "discoveryList");
  if (discovery < 0) return;
  for (const DiscoveryEntry& entry : list.Entries()) {
    UtilNode node(0, 0, kMakeShared);
    if (!node.HasImplementation() || !node.SetName(PathText("discovery"))) continue;
    const int32_t id = active.AddChildNode(node, discovery, -1);
    if (id < 0) continue;
    for (const auto& [key, text] : {std::pair<const char*, const std::string*>{"ip", &entry.ip},
                                    {"update", &entry.update},
                                    {"status", &entry.status},
                                    {"name", &entry.name},
                                    {"modelName", &entry.modelName}}) {
      const int32_t child = Child(active, id, key);
      if (child >= 0) active.SetString(child, PathText(*text));
    }
    const int32_t group = Child(active, id, "groupNum");
    if (group >= 0) active.SetLong(group, entry.groupNum);
  }
}

}  // namespace tuvo::discovery
