#pragma once
// The discovery service's object manager: before anything starts it checks
// the setting port (the SSP port, and on units of a group also the UDP port
// on which the search server answers); then the search server (units of
// group 1 or more only), the discovery object and the server socket.
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "platform/sync/annotated_mutex.h"
#include "services/discovery/discovery_search_server.h"

namespace tuvo::discovery {

class DiscoveryServiceObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  explicit DiscoveryServiceObjectManager(int32_t argument = 0);
  ~DiscoveryServiceObjectManager() override;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override {
    return new DiscoveryServiceObjectManager(argument);
  }
  // Takes and releases the manager's lock; does nothing.
  int32_t Message(TuvoMessage& message, int32_t argument) override;

  // The search server's port while it answers, else 0.
  int32_t SearchServerPort();

 protected:
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());
  void StopObjects() override;

 private:
  Mutex serverLock_;
  std::unique_ptr<DiscoverySearchServer> searchServer_ TUVO_GUARDED_BY(serverLock_);
};

}  // namespace tuvo::discovery
