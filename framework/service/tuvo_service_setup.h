#pragma once
// The service setup object: the factories of the service objects (16
// slots, filled by each service's root), of the object manager (1 slot,
// filled by the root) and of the common service object (1 slot, filled
// here). Built after the session setup, ended before it.
#include <memory>

#include "framework/base/object/util_factory.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/service/tuvo_service_object_common_imp.h"
#include "framework/service/tuvo_service_object_manager.h"

namespace tuvo {

class TuvoServiceSetup {
 public:
  static constexpr int32_t kServiceObjectSlots = 16;

  TuvoServiceSetup();
  ~TuvoServiceSetup();
  TuvoServiceSetup(const TuvoServiceSetup&) = delete;
  TuvoServiceSetup& operator=(const TuvoServiceSetup&) = delete;

 private:
  std::unique_ptr<UtilObjectFactory<TuvoServiceObject>> objects_;
  std::unique_ptr<UtilObjectFactory<TuvoServiceObjectManager>> managers_;
  std::unique_ptr<UtilObjectFactory<TuvoServiceObjectCommon>> commons_;
  std::unique_ptr<UtilFactoryEntry<TuvoServiceObjectCommonImp>> commonEntry_;
};

}  // namespace tuvo
