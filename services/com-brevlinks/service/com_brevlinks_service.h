#pragma once
// The composition root of tuvo.com.brevlinks: registers the common server
// session, the service-object prototypes and the object manager, starts the
// framework, and hands start and stop to the manager (for tuvo.com.kd-107,
// whatever name the service was installed under). Its destructor stops once
// more and unregisters everything in the reverse order.
#include <functional>
#include <memory>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_factory.h"
#include "framework/service/tuvo_service.h"
#include "framework/session/server/tuvo_server_session_common.h"
#include "services/com-brevlinks/service/com_brev_service_object_manager_brevlinks.h"
#include "services/device-family/core/service_object_prototypes.h"

namespace tuvo {

class ComBrevlinksService final : public TuvoService {
 public:
  static constexpr const char* kServiceName = "tuvo.com.brevlinks";
  static constexpr const char* kDisplayName = "Orvane Tuvo Brevlinks camera service";

  // `addPrototypes` fills the service-object slots (tests give their own).
  explicit ComBrevlinksService(
      const std::function<void(ServiceObjectPrototypes&)>& addPrototypes = AddBrevlinksPrototypes);
  ~ComBrevlinksService() override;
  ComBrevlinksService(const ComBrevlinksService&) = delete;
  ComBrevlinksService& operator=(const ComBrevlinksService&) = delete;

  // A service whose manager could not start does not run.
  bool Start(int32_t argument) override;
  bool Stop() override;
  bool Pause() override { return true; }
  bool Continue() override { return true; }

  // The prototypes of this service, in slot order.
  static void AddBrevlinksPrototypes(ServiceObjectPrototypes& table);

 private:
  std::unique_ptr<UtilFactoryEntry<TuvoServerSessionCommon>> sessionEntry_;
  ServiceObjectPrototypes prototypes_;
  std::unique_ptr<UtilFactoryEntry<ComBrevServiceObjectManagerBrevlinks>> managerEntry_;
  BaseLog log_{0, 0, kMakeOwning};
};

}  // namespace tuvo
