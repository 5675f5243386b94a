/*
 * Ties the service's name to its parts: the constructor hands the base a callback that registers
 * the user object's prototype under 0 and the manager type.
 */
#pragma once
// The root of the user service tuvo.user (program Wexa).
#include "framework/service/app/tuvo_service_root.h"
#include "services/user/service/wexa_object_manager.h"
#include "services/user/service/wexa_object_user_ctrl.h"

namespace tuvo::user {

class Wexa final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.user";
  static constexpr const char* kDisplayName = "Tuvo user check";

  Wexa()
      : TuvoServiceRoot(kServiceName, "Wexa", [](ServiceRegistrations& r) {
          r.AddPrototype<WexaObjectUserCtrl>(0);
          r.SetManager<WexaObjectManager>();
        }) {}
  // Ends the service while this class is still whole, before the base destructor runs.
  ~Wexa() override { end(); }
};

}  // namespace tuvo::user
