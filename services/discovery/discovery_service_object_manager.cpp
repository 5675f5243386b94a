/*
 * Brings the discovery service up and down: StartObjects checks the port, starts the search server
 * for units of a group and leaves the rest to the base class; StopObjects ends the server, then
 * object 1. The server pointer has its own lock, so its port can be asked for meanwhile.
 */
#include "services/discovery/discovery_service_object_manager.h"

namespace tuvo::discovery {

DiscoveryServiceObjectManager::DiscoveryServiceObjectManager(int32_t /*argument*/)
    : TuvoServiceObjectManagerSample("DiscoveryServiceObjectManager") {}

// Called here because, once this destructor is done, virtual calls no longer reach this class's
// StopObjects.
DiscoveryServiceObjectManager::~DiscoveryServiceObjectManager() { EndManager(); }

int32_t DiscoveryServiceObjectManager::Message(TuvoMessage& message, int32_t argument) {
  TuvoServiceObjectManagerSample::Message(message, argument);
  return -1;
}

bool DiscoveryServiceObjectManager::StartObjects(const UtilValues& active) {
  const int32_t port = GetServiceObjectCommon().getServicePort(ServiceNameLocked().c_str());
  if (port < kLowestPort || port > kHighestPort) {
    Log().Fatal(0, BaseString(ClassName().c_str()), BaseString("settingPort error"), port);
    return false;
  }
  bool ok = true;
  const int32_t group = active.GetLong(PathText("/unit/groupNum"), ok);
  if (ok && group >= 1) {
    auto server = std::make_unique<DiscoverySearchServer>(
        [this] { return GetPropertyInstance().GetLastWriteTime().Str(); });
    // The member takes the server only after a successful start; a failed one is destroyed at the
    // end of this block, and SearchServerPort stays 0.
    if (server->Start(port)) {
      MutexLock guard(serverLock_);
      searchServer_ = std::move(server);
    } else {
      // The unit still finds the others; they only do not find it.
      Log().Fatal(0, BaseString(ClassName().c_str()), BaseString("search server start error"), port);
    }
  }
  return TuvoServiceObjectManagerSample::StartObjects(active);
}

void DiscoveryServiceObjectManager::StopObjects() {
  std::unique_ptr<DiscoverySearchServer> server;
  {
    // Only the swap needs the lock; End runs outside it, so SearchServerPort does not wait for the
    // server to finish.
    MutexLock guard(serverLock_);
    server.swap(searchServer_);
  }
  if (server) server->End();
  GetServiceObject(1).Stop();
}

int32_t DiscoveryServiceObjectManager::SearchServerPort() {
  MutexLock guard(serverLock_);
  return searchServer_ ? searchServer_->Port() : 0;
}

}  // namespace tuvo::discovery
