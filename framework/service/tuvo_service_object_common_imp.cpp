/*
 * Builds a service's configuration in layers, each later file laid over the earlier ones, and
 * hands out the result as shared trees. The calls go loadConfig, loadSetting, copyActive;
 * saveSetting writes the working tree back. These four work on config_ and active_ under work_. In
 * per-name mode those two are just the trees in hand, and the maps keep the trees of each name
 * under locks of their own, taken inside work_ and never the other way round. Port lookups use a
 * separate tree and lock, filled on first use.
 */
#include "framework/service/tuvo_service_object_common_imp.h"

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/object/program_identity.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/config/config_save.h"
#include "framework/values/tree/util_values_io.h"
#include "platform/clock/clock.h"
#include "platform/folders/folders.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

enum Tag : int32_t { kTagMap = 0, kTagWork = 1, kTagDiscovery = 2 };

BaseString Text(const std::string& text) { return BaseString(text); }
BaseString PathName(const fs::path& file) { return BaseString(file.string()); }

// The entry of `name`, shared, under one hold of the map's lock; an empty
// handle when there is none or the lock cannot be had.
// The map by address: it is guarded by `holder`, which this takes.
bool FindEntry(const std::map<std::string, UtilValues>* map, BaseMutexHolder& holder, const std::string& name,
               UtilValues& out) {
  BaseMutexLock lock(holder);
  if (!lock.Lock(kTagMap)) return false;
  const auto found = map->find(name);
  if (found == map->end()) return false;
  // Share, because plain assignment of a handle copies the tree deeply, and the caller's changes
  // would then miss the map's tree.
  out.Share(found->second);
  return true;
}

}  // namespace

TuvoServiceObjectCommonImp::TuvoServiceObjectCommonImp(int32_t argument)
    : TuvoServiceObjectCommon(ImplementationRole{}) {
  init(argument);
}

// Skips init, so the default name is empty and per-name mode is off until init or reinit runs.
TuvoServiceObjectCommonImp::TuvoServiceObjectCommonImp(CloneTag) : TuvoServiceObjectCommon(ImplementationRole{}) {}

bool TuvoServiceObjectCommonImp::init(int32_t flag) {
  // A zero flag leaves the mode as it is: reinit(0) does not end per-name mode.
  if (flag != 0) perName_ = true;
  log_.SetName(BaseString("TuvoServiceObjectCommon"));
  folders_ = DefaultConfigFolders();
  defaultName_ = ProgramBaseName();
  return true;
}

// Call it after init, which puts the default folders back, and before other threads use the
// object, as no lock is taken.
void TuvoServiceObjectCommonImp::SetFolders(const ConfigFolders& folders) { folders_ = folders; }

bool TuvoServiceObjectCommonImp::SelectConfig(const std::string& name) {
  UtilValues entry;
  if (!FindEntry(&configMap_, configLock_, name, entry) || entry.IsNull()) {
    log_.Error(0, BaseString(""), Text("config not found:" + name));
    return false;
  }
  // From here config_ and the map entry are one tree, so what loadSetting overlays needs no
  // writing back to the map.
  config_.Share(entry);
  return true;
}

bool TuvoServiceObjectCommonImp::loadConfig(const char* serviceName) {
  const std::string name = NameOf(serviceName);
  BaseMutexLock lock(work_);
  if (!LockOrReport(lock, work_, log_, kTagWork)) return false;
  if (perName_) {
    // The tree of an earlier load stays with its map entry.
    config_.Share(UtilValues(0, kValuesTree, kMakeShared));
  } else {
    // Emptied in place: handles from an earlier getConfig share this tree and will see the new
    // content.
    config_.DeleteChildNodes(0);
  }
  UtilValuesIO io(0, 0, kMakeOwning);
  const fs::path common = PreferredConfigFile(folders_.conf, "tuvo_config");
  if (!FileExists(common)) {
    log_.Error(0, BaseString(""), BaseString("tuvo-config file not found"));
    return false;
  }
  log_.Debug(0, BaseString("load"), PathName(common));
  if (!io.Import(config_, PathName(common))) {
    log_.Error(0, BaseString(""), BaseString("tuvo-config import error"));
    return false;
  }
  const fs::path own = PreferredConfigFile(folders_.conf, name + "_config");
  if (!FileExists(own)) {
    log_.Error(0, BaseString(""), BaseString("****_config file not found"));
    return false;
  }
  log_.Debug(0, BaseString("load"), PathName(own));
  // Overload after Import: the service's own file is laid over the common one, so the order
  // decides which value stays.
  if (!io.Overload(config_, PathName(own))) {
    log_.Error(0, BaseString(""), BaseString("config overload error"));
    return false;
  }
  // Reached only when both files loaded, so a failed load adds no entry for the name.
  if (perName_) {
    BaseMutexLock mapLock(configLock_);
    if (mapLock.Lock(kTagMap)) configMap_.try_emplace(name, UtilValues(config_, kCopyShare));
  }
  return true;
}

// Fails only without the lock, without the name's entry, or when the setting file exists but
// cannot be read; in that last case the patch is not applied either.
bool TuvoServiceObjectCommonImp::loadSetting(const char* serviceName) {
  const std::string name = NameOf(serviceName);
  BaseMutexLock lock(work_);
  if (!LockOrReport(lock, work_, log_, kTagWork)) return false;
  if (perName_ && !SelectConfig(name)) return false;
  UtilValuesIO io(0, 0, kMakeOwning);
  const fs::path setting = PreferredConfigFile(folders_.setting, name + "_setting");
  // No setting file is a normal start: the shipped configuration stands, and the patch is still
  // looked for.
  if (!FileExists(setting)) {
    log_.Info(0, BaseString(""), BaseString("load default setting"));
  } else if (!io.Overload(config_, PathName(setting))) {
    // The service runs on its shipped configuration; the file stays as it
    // is, and the first save over it keeps a copy (see saveSetting).
    log_.Error(0, PathName(setting), BaseString("setting overload error"));
    unreadable_.insert(name);
    return false;
  } else {
    log_.Info(0, BaseString(""), BaseString("load setting file"));
  }
  // The patch comes last and so overrides the setting file. For "demo" it is "demo_patch.xml", and
  // one that fails to load is logged without failing the call.
  const fs::path patch = folders_.setting / (name + "_patch.xml");
  if (!FileExists(patch)) return true;
  if (io.Overload(config_, PathName(patch))) {
    log_.Info(0, BaseString(""), BaseString("load patch setting"));
  } else {
    log_.Error(0, BaseString(""), BaseString("patch overload error"));
  }
  return true;
}

bool TuvoServiceObjectCommonImp::copyActive(const char* serviceName) {
  const std::string name = NameOf(serviceName);
  BaseMutexLock lock(work_);
  if (!LockOrReport(lock, work_, log_, kTagWork)) return false;
  if (perName_ && !SelectConfig(name)) return false;
  // The deep copy cuts the tie to config_: later loads do not reach the running objects until
  // copyActive is called again. Share then points active_ at the new tree, while handles to the
  // previous one keep theirs.
  active_.Share(UtilValues(config_, kCopyDeep));
  if (perName_) {
    // A new copy replaces the name's entry: holders of the old one keep it,
    // but getActiveConfig hands out the new one from now on.
    BaseMutexLock mapLock(activeLock_);
    if (mapLock.Lock(kTagMap)) {
      activeMap_.erase(name);  // handles assign by deep copy: replace the entry, share the tree
      activeMap_.emplace(name, UtilValues(active_, kCopyShare));
    }
  }
  return true;
}

bool TuvoServiceObjectCommonImp::saveSetting(const char* serviceName) {
  const std::string name = NameOf(serviceName);
  ConfigSave save;
  save.folder = folders_.setting;
  save.stem = name + "_setting";
  save.datedFolder = folders_.log;
  save.xml = SaveXmlSetting();
  BaseMutexLock lock(work_);
  if (!LockOrReport(lock, work_, log_, kTagWork)) return false;
  if (perName_ && !SelectConfig(name)) return false;
  // The copy must be made before SaveConfigTree replaces the file; if it cannot be made, nothing
  // is saved and the unreadable file stays.
  if (unreadable_.count(name) != 0 && !KeepUnreadable(name)) {
    log_.Error(0, BaseString(""), BaseString("setting export error"));
    return false;
  }
  if (!SaveConfigTree(config_, save)) {
    log_.Error(0, BaseString(""), BaseString("setting export error"));
    return false;
  }
  // Forgotten only after a successful save, so a failed one is preceded by a copy again next time,
  // and later saves make none.
  unreadable_.erase(name);
  return true;
}

// A setting file that could not be read may still be mended by hand: before
// the first save replaces it (the backup it would leave may be removed, as a
// file with passwords in it is), a copy goes to the log folder.
bool TuvoServiceObjectCommonImp::KeepUnreadable(const std::string& name) {
  const fs::path setting = PreferredConfigFile(folders_.setting, name + "_setting");
  // Nothing to keep, which lets the save go ahead.
  if (!FileExists(setting)) return true;
  // "demo_setting.xml" becomes "demo_setting-unreadable-", 14 digits of local time and ".xml". A
  // second copy under the same digits replaces the first.
  const fs::path kept = folders_.log / (name + "_setting-unreadable-" +
                                        LocalTimeDigits(Clock::WallMs()).substr(0, 14) + setting.extension().string());
  // With the error code, a failed copy comes back as false instead of an exception.
  std::error_code ec;
  if (!platform::EnsureFolder(folders_.log) ||
      !fs::copy_file(setting, kept, fs::copy_options::overwrite_existing, ec)) {
    return false;
  }
  log_.Warn(0, PathName(kept), BaseString("unreadable setting file kept"));
  return true;
}

UtilValues TuvoServiceObjectCommonImp::getConfig(const char* serviceName) { return HandOut(false, serviceName); }

UtilValues TuvoServiceObjectCommonImp::getActiveConfig(const char* serviceName) { return HandOut(true, serviceName); }

// Without per-name mode the name is ignored and the call waits for work_, which a running load
// holds while it reads files. In per-name mode only the map's lock is needed. On failure the
// caller gets a new tree that nobody else shares.
UtilValues TuvoServiceObjectCommonImp::HandOut(bool active, const char* serviceName) {
  if (!perName_) {
    BaseMutexLock lock(work_);
    if (!LockOrReport(lock, work_, log_, kTagWork)) return UtilValues(0, kValuesTree, kMakeShared);
    return UtilValues(active ? active_ : config_, kCopyShare);
  }
  const std::string name = NameOf(serviceName);
  UtilValues entry;
  const bool found = active ? FindEntry(&activeMap_, activeLock_, name, entry)
                            : FindEntry(&configMap_, configLock_, name, entry);
  if (!found || entry.IsNull()) {
    const char* text = !active ? "config not found:" : found ? "active config not found 2:" : "active config not found:";
    log_.Error(0, BaseString(""), Text(text + name));
    return UtilValues(0, kValuesTree, kMakeShared);
  }
  return entry;
}

bool TuvoServiceObjectCommonImp::LoadDiscovery() {
  // Only a complete import sets the flag, so a missing or broken file is tried again at the next
  // call.
  if (discoveryLoaded_) return true;
  const fs::path file = PreferredConfigFile(folders_.conf, "tuvo.discovery_config");
  if (!FileExists(file)) {
    log_.Error(0, BaseString(""), BaseString("tuvo.discovery_config file not found"));
    return false;
  }
  // Clears what a failed earlier import may have left, so that it does not mix with this one.
  discovery_.DeleteChildNodes(0);
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!io.Import(discovery_, PathName(file))) {
    log_.Error(0, BaseString(""), BaseString("tuvo.discovery_config load error"));
    return false;
  }
  log_.Debug(0, BaseString(""), BaseString("load tuvo.discovery_config"));
  discoveryLoaded_ = true;
  return true;
}

// Returns 0 when the lock or the discovery file cannot be had, and -1 when the configuration gives
// no port for the name.
int32_t TuvoServiceObjectCommonImp::getServicePort(const char* serviceName) {
  const std::string name = NameOf(serviceName);
  BaseMutexLock lock(discoveryLock_);
  if (!LockOrReport(lock, discoveryLock_, log_, kTagDiscovery)) return 0;
  if (!LoadDiscovery()) return 0;
  log_.Debug(0, BaseString("search name"), Text(name));
  int32_t id = discovery_.GetId("/serviceList/_service");
  if (id < 0) return -1;
  bool named = false;
  for (; id >= 0; id = discovery_.GetNextChildId(id)) {
    bool ok = true;
    const char* entryName = discovery_.GetStringPtr(discovery_.GetId(id, "name"), ok);
    if (!ok || entryName == nullptr || name != entryName) continue;
    named = true;
    log_.Debug(0, BaseString("found"), discovery_.GetFullPathName(id));
    const int32_t groupId = discovery_.GetId(id, "group");
    ok = true;
    // Only group 0 counts. With "demo" in group 1 on port 5000 and then "demo" in group 0 on port
    // 5001, the first is passed over and 5001 is returned.
    if (groupId < 0 || discovery_.GetLong(groupId, ok) != 0 || !ok) continue;
    const int32_t portId = discovery_.GetId(id, "port");
    ok = true;
    const int32_t port = portId < 0 ? -1 : discovery_.GetLong(portId, ok);
    // A matching entry without a readable port ends the search; later entries are not tried.
    if (portId < 0 || !ok) {
      log_.Error(0, BaseString(""), BaseString("get port error"));
      return -1;
    }
    return port;
  }
  // A name found only in other groups also gives -1, but without this error.
  if (!named) log_.Error(0, BaseString(""), BaseString("get ip error"));
  return -1;
}

UtilValues TuvoServiceObjectCommonImp::getDiscoveryConfig() {
  BaseMutexLock lock(discoveryLock_);
  if (!LockOrReport(lock, discoveryLock_, log_, kTagDiscovery)) return UtilValues(0, kValuesTree, kMakeShared);
  // The result is not needed: after a failure the caller still shares discovery_, and a later
  // successful load fills that same tree.
  LoadDiscovery();
  return UtilValues(discovery_, kCopyShare);
}

}  // namespace tuvo
