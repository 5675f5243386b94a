#pragma once
// The nine service-object prototypes of tuvo.com.kd-109. The root fills the
// family's table from com_kd109_prototypes.cpp, where each class adds its own
// line.
#include <cstdint>

#include "services/device-family/core/service_object_prototypes.h"

namespace tuvo {

// Fills the table with every prototype this service brings, in slot order.
void AddComBrevPrototypes(ServiceObjectPrototypes& table);

// A slot's registration: specialised once per class in com_kd109_prototypes.cpp.
template <int32_t Slot>
void AddPrototypeAt(ServiceObjectPrototypes& /*table*/) {}

}  // namespace tuvo

// One line per class in com_kd109_prototypes.cpp, after its #include.
#define TUVO_KD109_PROTOTYPE(SLOT, CLASS)                                         \
  template <>                                                                     \
  void tuvo::AddPrototypeAt<tuvo::SLOT>(tuvo::ServiceObjectPrototypes & table) { \
    table.Add<CLASS>(tuvo::SLOT);                                                 \
  }
