#pragma once
// The one object per process that loads a service's configuration files,
// keeps the configuration tree and its active copy per service name, saves
// the setting file and finds a service's port in the discovery
// configuration. Every name may be null: the program's own name is meant.
#include <cstdint>

#include "framework/base/object/util_handle.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class TuvoServiceObjectCommon : public UtilHandle<TuvoServiceObjectCommon, UtilLockedObject> {
 public:
  // An empty handle.
  TuvoServiceObjectCommon() : UtilHandle(0, 0, kMakeEmpty) {}
  TuvoServiceObjectCommon(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  TuvoServiceObjectCommon(const TuvoServiceObjectCommon&) = default;
  TuvoServiceObjectCommon(const TuvoServiceObjectCommon& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  TuvoServiceObjectCommon(TuvoServiceObjectCommon&&) noexcept = default;
  TuvoServiceObjectCommon& operator=(const TuvoServiceObjectCommon&) = default;

  // The common file and the service's shipped configuration.
  virtual bool loadConfig(const char* name) { TUVO_FORWARD(loadConfig(name), false); }
  // The installation's setting file and the patch, over loadConfig's tree.
  virtual bool loadSetting(const char* name) { TUVO_FORWARD(loadSetting(name), false); }
  // The active copy that the service objects run on.
  virtual bool copyActive(const char* name) { TUVO_FORWARD(copyActive(name), false); }
  // The configuration tree as the service's setting file, with backups and
  // a dated copy.
  virtual bool saveSetting(const char* name) { TUVO_FORWARD(saveSetting(name), false); }
  // Shared trees: a change through one handle is seen by every holder.
  virtual UtilValues getConfig(const char* name) { TUVO_FORWARD(getConfig(name), UtilValues()); }
  virtual UtilValues getActiveConfig(const char* name) { TUVO_FORWARD(getActiveConfig(name), UtilValues()); }
  virtual int32_t getServicePort(const char* name) { TUVO_FORWARD(getServicePort(name), -1); }
  virtual UtilValues getDiscoveryConfig() { TUVO_FORWARD(getDiscoveryConfig(), UtilValues()); }

 protected:
  explicit TuvoServiceObjectCommon(ImplementationRole) {}
};

}  // namespace tuvo
