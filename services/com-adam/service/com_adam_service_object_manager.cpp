/*
 * Keeps one shared service object per module id and carries it through the starts and stops of the
 * service. StartObjects walks the unit list of the active settings, takes the object already filed
 * under a module's key or makes a new one, hands it its service name and starts it.
 * GetServiceObject cuts a node text down to the same key and gives out a share of what the map
 * holds. The map lock is let go before an object is started or stopped.
 */
#include "services/com-adam/service/com_adam_service_object_manager.h"

#include <set>

#include "services/com-adam/service/adam_values.h"

namespace tuvo::adam {
namespace {

// Prototype slot 0 made with the module's settings node as argument.
constexpr int32_t kUnitPrototype = 0;

}  // namespace

ComAdamServiceObjectManager::~ComAdamServiceObjectManager() {
  EndManager();
  std::map<std::string, TuvoServiceObject> nodes;
  {
    // The map is emptied under its lock and the objects are stopped outside it, so a lookup
    // meanwhile finds nothing instead of waiting for a Stop.
    MutexLock guard(mapLock_);
    nodes.swap(nodes_);
  }
  for (auto& [key, object] : nodes) object.Stop();
}

std::string ComAdamServiceObjectManager::UnitKeyOf(const std::string& node) {
  const size_t first = node.find('/');
  if (first == std::string::npos) return node;
  // A text with fewer than two slashes is its own key: "a[0]/unit[1]" comes back whole.
  const size_t second = node.find('/', first + 1);
  return second == std::string::npos ? node : node.substr(0, second);
}

bool ComAdamServiceObjectManager::StartObjects(const UtilValues& active) {
  const std::string& name = ServiceNameLocked();
  const UtilTypedValue serviceName(name.c_str(), 0, kMakeOwning);
  // Without a unit list there is no child to visit, and the start succeeds with no module started.
  const int32_t list = active.GetId(PathText("/unitList"));
  std::set<std::string> seen;
  for (int32_t child = list >= 0 ? active.GetChildId(list, 0) : -1; child >= 0; child = active.GetNextChildId(child)) {
    const int32_t idNode = active.GetId(child, PathText("id"));
    bool ok = idNode >= 0;
    const int32_t id = ok ? active.GetLong(idNode, ok) : -1;
    // A module without a readable id is filed as unit[-1], so a second one of that sort counts as
    // a duplicate.
    const std::string key = name + "[0]/unit[" + std::to_string(ok ? id : -1) + "]";
    if (!seen.insert(key).second) {
      Log().Warn(0, BaseString(ClassName().c_str()), BaseString("unit id twice: " + key));
      continue;  // the first module of an id keeps the node
    }
    TuvoServiceObject object;
    {
      MutexLock guard(mapLock_);
      const auto kept = nodes_.find(key);
      if (kept != nodes_.end()) object.Share(kept->second);
    }
    if (object.HasImplementation()) {
      // A module kept from an earlier start runs again on its new settings.
      object.SetValue(BaseString("node"), Long(child));
    } else {
      object.Share(TuvoServiceObject(child, kUnitPrototype, kMakeShared));
      if (!object.HasImplementation()) {
        Log().Fatal(0, BaseString(ClassName().c_str()), BaseString("no service object"));
        return false;
      }
      MutexLock guard(mapLock_);
      nodes_.emplace(key, TuvoServiceObject(object, kCopyShare));
    }
    // The object's Start fails on an empty service name, so the name has to be set first.
    object.SetValue(BaseString("serviceName"), serviceName);
    object.Start();  // a module that cannot start logs why; the others serve
  }
  return true;
}

void ComAdamServiceObjectManager::StopObjects() {
  std::vector<TuvoServiceObject> objects;
  {
    // Shares are collected first, so that no Stop runs under the map lock and holds up the
    // lookups.
    MutexLock guard(mapLock_);
    for (auto& [key, object] : nodes_) objects.emplace_back(object, kCopyShare);
  }
  for (auto& object : objects) object.Stop();  // they stay in the map
}

std::vector<std::string> ComAdamServiceObjectManager::GetNodeKeys() {
  MutexLock guard(mapLock_);
  std::vector<std::string> keys;
  for (const auto& [key, object] : nodes_) keys.push_back(key);
  return keys;
}

TuvoServiceObject ComAdamServiceObjectManager::GetServiceObject(int32_t /*id*/) { return TuvoServiceObject(); }

TuvoServiceObject ComAdamServiceObjectManager::GetServiceObject(const BaseString& node,
                                                                const BaseString& /*interfaceName*/,
                                                                int32_t* /*index*/) {
  const std::string key = UnitKeyOf(node.Str());
  MutexLock guard(mapLock_);
  const auto found = nodes_.find(key);
  return found != nodes_.end() ? TuvoServiceObject(found->second, kCopyShare) : TuvoServiceObject();
}

}  // namespace tuvo::adam
