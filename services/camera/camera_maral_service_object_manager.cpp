/*
 * Builds the registry's two maps from the active configuration and answers look-ups from them.
 * Starting reads the alarm entries first and the cameras second; an unusable entry is skipped and
 * the rest go on. Each map has its own lock, held for short accesses only and never while an
 * object is made or stopped.
 */
#include "services/camera/camera_maral_service_object_manager.h"

#include "services/camera/registry_entries.h"
#include "services/camera/registry_values.h"

namespace tuvo::camera {

CameraMaralServiceObjectManager::CameraMaralServiceObjectManager(int32_t /*argument*/)
    : TuvoServiceObjectManagerSample(kClassName) {}

// Ending has to happen here, while the maps and locks still exist: from the base destructor a
// virtual call would no longer reach this class's StopObjects.
CameraMaralServiceObjectManager::~CameraMaralServiceObjectManager() { EndManager(); }

bool CameraMaralServiceObjectManager::StartObjects(const UtilValues& active) {
  MakeRules(active);
  MakeArbitrations(active);
  // Refused entries do not fail the start; they are logged or skipped.
  return true;
}

void CameraMaralServiceObjectManager::MakeRules(const UtilValues& active) {
  const int32_t list = active.GetId(PathText("/alarmEventList"));
  // A missing list gives -1 at once, so the loop does not run.
  for (int32_t entry = list < 0 ? -1 : active.GetChildId(list, 0); entry >= 0; entry = active.GetNextChildId(entry)) {
    const std::optional<int32_t> key = OwnLong(active, entry);
    if (!key) continue;
    {
      // The first entry that was accepted keeps the key. One that was refused never enters the
      // map, so a later entry with its key can still be used.
      MutexLock guard(rulesLock_);
      if (rules_.count(*key) != 0) {
        Log().Error(0, BaseString(kClassName), BaseString("alarmEvent twice"), *key);
        continue;
      }
    }
    // A rule that names what is not there would never fire: refused now,
    // where the installer sees it, not left idle.
    AlarmRuleEntry rule;
    std::string error;
    if (!ReadAlarmRuleEntry(active, entry, rule, error)) {
      Log().Error(0, BaseString(kClassName), BaseString("alarmEvent refused: " + error), *key);
      continue;
    }
    // The object is tied to its entry's id, and the slot chooses the prototype behind it.
    TuvoServiceObject object(entry, kEventControlSlot, kMakeShared);
    if (!object.HasImplementation()) continue;
    MutexLock guard(rulesLock_);
    rules_.emplace(*key, object);
  }
}

void CameraMaralServiceObjectManager::MakeArbitrations(const UtilValues& active) {
  const int32_t list = active.GetId(PathText("/cameraList"));
  for (int32_t entry = list < 0 ? -1 : active.GetChildId(list, 0); entry >= 0; entry = active.GetNextChildId(entry)) {
    const std::string node = TextOr(active, entry, "live/control/targetNode");
    if (node.empty()) continue;
    {
      MutexLock guard(controlsLock_);
      if (controls_.count(node) != 0) {
        // Two cameras on one control node: clients could not tell which
        // arbitration they reach.
        Log().Error(0, BaseString(kClassName), BaseString("control node twice: " + node));
        continue;
      }
    }
    TuvoServiceObject object(entry, kCameraControlSlot, kMakeShared);
    if (!object.HasImplementation()) continue;
    MutexLock guard(controlsLock_);
    controls_.emplace(node, object);
  }
}

void CameraMaralServiceObjectManager::StopObjects() {
  // The maps are emptied under their locks and the objects stopped afterwards without them. A
  // look-up during a slow Stop then finds nothing instead of waiting.
  std::map<int32_t, TuvoServiceObject> rules;
  std::map<std::string, TuvoServiceObject> controls;
  {
    MutexLock guard(rulesLock_);
    rules.swap(rules_);
  }
  {
    MutexLock guard(controlsLock_);
    controls.swap(controls_);
  }
  for (auto& [key, rule] : rules) rule.Stop();
  for (auto& [node, control] : controls) control.Stop();
}

TuvoServiceObject CameraMaralServiceObjectManager::GetServiceObject(const BaseString& node,
                                                                    const BaseString& /*interfaceName*/,
                                                                    int32_t* /*index*/) {
  const std::string text = node.Str();
  // Everything up to the first slash is dropped and the rest must equal a whole control node:
  // "s/x[0]/ch[1]" looks for "x[0]/ch[1]". No slash or no match gives an empty object.
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return TuvoServiceObject();
  MutexLock guard(controlsLock_);
  const auto found = controls_.find(text.substr(slash + 1));
  if (found == controls_.end()) return TuvoServiceObject();
  // The sharing copy is made while the lock is held, so the map cannot be emptied in the middle of
  // it.
  return TuvoServiceObject(found->second, kCopyShare);
}

// Keys come in ascending order, as the map keeps them, and stay usable after the lock is released.
std::vector<int32_t> CameraMaralServiceObjectManager::GetRuleKeys() {
  std::vector<int32_t> keys;
  MutexLock guard(rulesLock_);
  for (const auto& [key, rule] : rules_) keys.push_back(key);
  return keys;
}

std::vector<std::string> CameraMaralServiceObjectManager::GetControlNodes() {
  std::vector<std::string> nodes;
  MutexLock guard(controlsLock_);
  for (const auto& [node, control] : controls_) nodes.push_back(node);
  return nodes;
}

}  // namespace tuvo::camera
