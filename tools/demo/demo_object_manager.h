#pragma once
// The demo's object manager: loads the configuration of "tuvo.demo",
// checks its port, creates the demo control and stream objects and listens
// on the port; its stop ends the objects, the listening socket and every
// session.
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/transport/socket/tuvo_server_socket.h"

namespace tuvo::demo {

// Service-object factory slots of the demo's prototypes.
enum DemoObjectSlot : int32_t { kDemoControlSlot = 0, kDemoStreamSlot = 1 };

class DemoObjectManager final : public TuvoServiceObjectManager {
 public:
  explicit DemoObjectManager(int32_t argument = 0);
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new DemoObjectManager(argument); }

  bool Start(const char* serviceName, int32_t argument) override;
  bool Stop() override;
  TuvoServiceObject GetServiceObject(int32_t id) override;
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;
  UtilValues GetPropertyInstance() override;
  UtilValues GetActivePropertyInstance() override;
  TuvoServiceObjectCommon GetServiceObjectCommon() override;

  // The port the service listens on, 0 while it is not started.
  int32_t GetPort();

 private:
  bool StartLocked(const std::string& name) TUVO_REQUIRES(lock_);
  // After a failed start, under the lock: nothing has connected yet.
  void StopLocked() TUVO_REQUIRES(lock_);
  static void StopParts(TuvoServerSocket& server, TuvoServiceObject& control, TuvoServiceObject& stream);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
  TuvoServiceObjectCommon common_ TUVO_GUARDED_BY(lock_);
  TuvoServiceObject control_ TUVO_GUARDED_BY(lock_);
  TuvoServiceObject stream_ TUVO_GUARDED_BY(lock_);
  TuvoServerSocket server_ TUVO_GUARDED_BY(lock_);
  int32_t port_ TUVO_GUARDED_BY(lock_) = 0;
};

}  // namespace tuvo::demo
