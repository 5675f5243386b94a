/*
 * Builds a service object for each child of the configured schedule list and keeps shared handles
 * to them in a map under registryLock_. Starting fills the map, a lookup by node copies a handle
 * out, and stopping empties it. Entries are started and stopped outside that lock, so lookups need
 * not wait for them.
 */
#include "services/schedule/service/schedule_service_object_manager.h"

#include <vector>

namespace tuvo::schedule {

bool ScheduleServiceObjectManager::StartObjects(const UtilValues& active) {
  const int32_t list = active.GetId(PathText("/scheduleList"));
  for (int32_t child = list >= 0 ? active.GetChildId(list, 0) : -1; child >= 0; child = active.GetNextChildId(child)) {
    bool ok = true;
    const int32_t number = active.GetLong(child, ok);
    // When ok comes back false the key is "schedule[-1]", so a second such child counts as a
    // duplicate.
    const std::string key = "schedule[" + std::to_string(ok ? number : -1) + "]";
    TuvoServiceObject entry(child, 0, kMakeShared);
    if (!entry.HasImplementation()) {
      Log().Fatal(0, BaseString(ClassName().c_str()), BaseString("no service object"));
      return false;
    }
    bool filed = false;
    {
      MutexLock guard(registryLock_);
      // emplace leaves a handle already filed under the key in place and then reports false.
      filed = registry_.emplace(key, TuvoServiceObject(entry, kCopyShare)).second;
    }
    entry.Start();
    if (!filed) {
      // The first entry of a number owns it; a second one goes again.
      Log().Warn(0, BaseString(ClassName().c_str()), BaseString("entry number twice: " + key));
      entry.Stop();
    }
  }
  return true;
}

void ScheduleServiceObjectManager::StopObjects() {
  std::map<std::string, TuvoServiceObject> entries;
  {
    MutexLock guard(registryLock_);
    // The swap empties the registry in one step, so FindEntry finds none of these entries while
    // they are being stopped.
    entries.swap(registry_);
  }
  for (auto& [key, entry] : entries) entry.Stop();
}

void ScheduleServiceObjectManager::LockTimedOut() {
  Log().Error(0, BaseString(""), BaseString("mutexTimeout"), ManagerLock().GetLockTag());
}

TuvoServiceObject ScheduleServiceObjectManager::FindEntry(const std::string& key) {
  MutexLock guard(registryLock_);
  const auto found = registry_.find(key);
  return found != registry_.end() ? TuvoServiceObject(found->second, kCopyShare) : TuvoServiceObject();
}

TuvoServiceObject ScheduleServiceObjectManager::GetServiceObject(int32_t /*id*/) { return TuvoServiceObject(); }

TuvoServiceObject ScheduleServiceObjectManager::GetServiceObject(const BaseString& node,
                                                                 const BaseString& /*interfaceName*/,
                                                                 int32_t* /*index*/) {
  const std::string text = node.Str();
  const size_t slash = text.find('/');
  // The key is what follows the first slash: "tuvo.schedule[0]/schedule[1]" looks up
  // "schedule[1]".
  return slash == std::string::npos ? TuvoServiceObject() : FindEntry(text.substr(slash + 1));
}

}  // namespace tuvo::schedule
