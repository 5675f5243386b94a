#pragma once
// The root every service program hands to the service host: it registers
// the per-connection server session, the service's prototypes and its
// object manager, starts the framework with the system name, and passes
// start and stop to the manager. A manager that cannot start fails the
// start, so the host exits non-zero without reporting the service ready.
//
//   class RecService final : public TuvoServiceRoot {
//    public:
//     RecService() : TuvoServiceRoot("tuvo.rec", "RecService", [](ServiceRegistrations& r) {
//       r.AddPrototype<RecServiceObjectStream>(0);
//       r.SetManager<RecServiceObjectManager>();
//     }) {}
//   };
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_factory.h"
#include "framework/service/app/service_registrations.h"
#include "framework/service/tuvo_service.h"
#include "framework/session/server/tuvo_server_session_common.h"

namespace tuvo {

class TuvoServiceRoot : public TuvoService {
 public:
  // The five-character system name every program of the system starts the
  // framework with; it also keys the value cipher.
  static constexpr const char* kSystemName = "qv5hw";

  // `serviceName` is the name the manager loads the configuration of;
  // `logName` names the root's logger; `registerParts` adds the prototypes,
  // the manager and any further parts, in the order they are to exist.
  TuvoServiceRoot(std::string serviceName, const char* logName,
                  const std::function<void(ServiceRegistrations&)>& registerParts);
  ~TuvoServiceRoot() override;
  TuvoServiceRoot(const TuvoServiceRoot&) = delete;
  TuvoServiceRoot& operator=(const TuvoServiceRoot&) = delete;

  // The manager's Start(service name, argument as port); its answer.
  bool Start(int32_t argument) override;
  // The manager's Stop; true (a second Stop is harmless).
  bool Stop() override;
  // Nothing to pause: the host reports the state.
  bool Pause() override { return true; }
  bool Continue() override { return true; }

  const std::string& GetServiceName() const { return serviceName_; }
  // The slots held (-1: not registered; under the host the network setup
  // has filled the server-session slot already and the root leaves it).
  int32_t GetSessionSlot() const { return sessionEntry_ ? sessionEntry_->GetSlot() : -1; }
  int32_t GetManagerSlot() const { return registrations_.GetManagerSlot(); }

 protected:
  BaseLog& Log() { return log_; }

 private:
  const std::string serviceName_;
  // Registered in this order, removed in reverse.
  std::unique_ptr<UtilFactoryEntry<TuvoServerSessionCommon>> sessionEntry_;
  ServiceRegistrations registrations_;
  BaseLog log_{0, 0, kMakeOwning};
};

}  // namespace tuvo
