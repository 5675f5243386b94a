#pragma once
// The variation point of the object manager's start: which service names a
// build of the device service serves and how their configuration becomes
// the device window, its sessions and the service objects. Without a build
// the manager serves the encoder family; another build (the KD-103 cameras)
// installs its own for the life of its service root.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/values/tree/util_values.h"
#include "services/device-family/device/com_brev_client_wnd_win.h"

namespace tuvo {

// What a build uses of the manager while it starts (under the manager's lock).
class ComBrevBuildSite {
 public:
  virtual ~ComBrevBuildSite() = default;
  // Makes `name` current (objects made next belong to it; its settings port
  // is the one served when it is the last) and loads its configuration,
  // settings and active copy, logging each failure at ERROR; false when
  // the configuration could not be loaded.
  virtual bool LoadName(const std::string& name) = 0;
  // The active configuration of `name` (IsValid false when there is none).
  virtual UtilValues ActiveConfig(const std::string& name) = 0;
  // What the device sessions reach of the service: handed to the window.
  virtual DeviceServiceContext* DeviceContext() = 0;
  // Installs the process's device window.
  virtual void InstallWindow(std::unique_ptr<ComBrevClientWndWin> window) = 0;
  // One object on a node of the current name, from the prototype of `slot`;
  // false when none was made or its key is taken.
  virtual bool CreateObject(int32_t slot, int32_t nodeId, const std::string& node, const char* interfaceName) = 0;
  virtual BaseLog& Log() = 0;
};

class ComBrevServiceBuild {
 public:
  virtual ~ComBrevServiceBuild() = default;
  // Walks every name the build serves. false ends the start (after a FATAL
  // record). The manager then serves the settings port of the last name.
  virtual bool Build(ComBrevBuildSite& site) = 0;
};

// The build the next manager start uses (null: the encoder family's own).
void UseComBrevServiceBuild(std::shared_ptr<ComBrevServiceBuild> build);
std::shared_ptr<ComBrevServiceBuild> CurrentComBrevServiceBuild();

}  // namespace tuvo
