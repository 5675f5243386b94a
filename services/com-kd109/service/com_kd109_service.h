#pragma once
// The composition root of tuvo.com.kd-109: registers the common server
// session, the nine service-object prototypes and the object manager, starts
// the framework with the system name, and hands start and stop to the
// manager. Its destructor stops once more and unregisters everything in the
// reverse order: the manager, the prototypes from slot 8 down to 0, the
// server session.
#include <functional>
#include <memory>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_factory.h"
#include "framework/service/tuvo_service.h"
#include "framework/session/server/tuvo_server_session_common.h"
#include "services/com-kd109/service/com_kd109_prototypes.h"
#include "services/device-family/core/com_brev_service_object_manager.h"

namespace tuvo {

class ComKd109Service final : public TuvoService {
 public:
  static constexpr const char* kServiceName = "tuvo.com.kd-109";
  static constexpr const char* kDisplayName = "Orvane Tuvo KD-109 communication";

  // `addPrototypes` fills the service-object slots (tests give their own).
  explicit ComKd109Service(const std::function<void(ServiceObjectPrototypes&)>& addPrototypes = AddComBrevPrototypes);
  ~ComKd109Service() override;
  ComKd109Service(const ComKd109Service&) = delete;
  ComKd109Service& operator=(const ComKd109Service&) = delete;

  // Starts the manager for "tuvo.com.kd-109" (whatever name the service was
  // installed under) and answers what it answered: a service whose manager
  // could not start does not run.
  bool Start(int32_t argument) override;
  bool Stop() override;
  bool Pause() override { return true; }
  bool Continue() override { return true; }

  // The slots the registrars hold (-1: not registered).
  int32_t GetSessionSlot() const { return sessionEntry_ ? sessionEntry_->GetSlot() : -1; }
  int32_t GetPrototypeSlot(int32_t slot) const { return prototypes_.GetSlot(slot); }
  int32_t GetManagerSlot() const { return managerEntry_ ? managerEntry_->GetSlot() : -1; }

 private:
  // Registered in this order, removed in reverse.
  std::unique_ptr<UtilFactoryEntry<TuvoServerSessionCommon>> sessionEntry_;
  ServiceObjectPrototypes prototypes_;
  std::unique_ptr<UtilFactoryEntry<ComBrevServiceObjectManager>> managerEntry_;
  BaseLog log_{0, 0, kMakeOwning};
};

}  // namespace tuvo
