#pragma once
// The common service object: the configuration files of one or (per-name
// mode) several services, their trees and active copies, the setting file's
// save, and service ports from the discovery configuration.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/service/tuvo_service_object_common.h"
#include "framework/values/config/config_files.h"

namespace tuvo {

class TuvoServiceObjectCommonImp final : public TuvoServiceObjectCommon {
 public:
  // A non-zero argument keeps one tree pair per service name.
  explicit TuvoServiceObjectCommonImp(int32_t argument = 0);
  TuvoServiceObjectCommon* NewInstance(int32_t argument) override { return new TuvoServiceObjectCommonImp(argument); }
  // A fresh object without initialisation: nothing is shared or copied.
  TuvoServiceObjectCommon* Clone() override { return new TuvoServiceObjectCommonImp(CloneTag{}); }

  bool loadConfig(const char* name) override;
  bool loadSetting(const char* name) override;
  bool copyActive(const char* name) override;
  bool saveSetting(const char* name) override;
  UtilValues getConfig(const char* name) override;
  UtilValues getActiveConfig(const char* name) override;
  int32_t getServicePort(const char* name) override;
  UtilValues getDiscoveryConfig() override;

  bool init(int32_t flag);  // NOLINT(readability-identifier-naming)
  bool reinit(int32_t flag) { return init(flag); }  // NOLINT(readability-identifier-naming)

  // Where the files are read and written (tests point them elsewhere).
  void SetFolders(const ConfigFolders& folders);

 private:
  struct CloneTag {};
  explicit TuvoServiceObjectCommonImp(CloneTag);

  std::string NameOf(const char* name) const { return name != nullptr ? std::string(name) : defaultName_; }
  // In per-name mode, makes the working tree share the name's entry; false
  // with "config not found:" when there is none.
  bool SelectConfig(const std::string& name) TUVO_REQUIRES(work_);
  // getConfig and getActiveConfig: the name's shared tree, or a new empty one.
  UtilValues HandOut(bool active, const char* name);
  bool LoadDiscovery() TUVO_REQUIRES(discoveryLock_);
  bool KeepUnreadable(const std::string& name) TUVO_REQUIRES(work_);

  // The working trees are used by the object manager's thread during the
  // load sequence and by saveSetting; the maps are what other threads read.
  BaseLog log_{0, 0, kMakeOwning};
  bool perName_ = false;
  UtilValues config_ TUVO_GUARDED_BY(work_){0, kValuesTree, kMakeShared};  // tag 1
  UtilValues active_ TUVO_GUARDED_BY(work_){0, kValuesTree, kMakeShared};  // tag 1
  BaseMutexHolder work_;
  std::set<std::string> unreadable_ TUVO_GUARDED_BY(work_);  // names whose setting file did not load
  std::map<std::string, UtilValues> configMap_ TUVO_GUARDED_BY(configLock_);  // tag 0
  BaseMutexHolder configLock_;
  std::map<std::string, UtilValues> activeMap_ TUVO_GUARDED_BY(activeLock_);  // tag 0
  BaseMutexHolder activeLock_;
  UtilValues discovery_ TUVO_GUARDED_BY(discoveryLock_){0, kValuesTree, kMakeShared};  // tag 2
  bool discoveryLoaded_ TUVO_GUARDED_BY(discoveryLock_) = false;                       // tag 2
  BaseMutexHolder discoveryLock_;
  ConfigFolders folders_;  // set before the object is shared
  std::string defaultName_;
};

}  // namespace tuvo
