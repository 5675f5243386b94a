#pragma once
// The composition root of tuvo.com.kd-103: the common server session, the
// seven service-object prototypes of the KD-103 build (slots 1-3 stay
// empty), the object manager with the KD-103 walk, and the framework start.
// Its destructor stops once more and unregisters in reverse order.
#include <functional>
#include <memory>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_factory.h"
#include "framework/service/tuvo_service.h"
#include "framework/session/server/tuvo_server_session_common.h"
#include "services/com-kd103/kd103_service_build.h"
#include "services/device-family/core/com_brev_service_object_manager.h"
#include "services/device-family/core/service_object_prototypes.h"

namespace tuvo::kd103 {

// Fills the table with the KD-103 build's prototypes.
void AddKd103Prototypes(ServiceObjectPrototypes& table);

class ComKd103Service final : public TuvoService {
 public:
  static constexpr const char* kServiceName = "tuvo.com.kd-103";
  static constexpr const char* kDisplayName = "Orvane Tuvo KD-103 communication";

  explicit ComKd103Service(const std::function<void(ServiceObjectPrototypes&)>& addPrototypes = AddKd103Prototypes);
  ~ComKd103Service() override;
  ComKd103Service(const ComKd103Service&) = delete;
  ComKd103Service& operator=(const ComKd103Service&) = delete;

  // A service whose manager could not start does not run.
  bool Start(int32_t argument) override;
  bool Stop() override;
  bool Pause() override { return true; }
  bool Continue() override { return true; }

  int32_t GetPrototypeSlot(int32_t slot) const { return prototypes_.GetSlot(slot); }

 private:
  std::unique_ptr<UtilFactoryEntry<TuvoServerSessionCommon>> sessionEntry_;
  ServiceObjectPrototypes prototypes_;
  std::unique_ptr<UtilFactoryEntry<ComBrevServiceObjectManager>> managerEntry_;
  BaseLog log_{0, 0, kMakeOwning};
};

}  // namespace tuvo::kd103
