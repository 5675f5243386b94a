#pragma once
// The checks both device settings dialogs make of the device itself, each
// giving the text key of the first failure (empty when it passes). The
// dialogs run them in their places of their own check order.
#include <string>

#include "setup/core/maral_sdb.h"
#include "setup/dialogs/unit_pages.h"

namespace tuvo::setup {

// The address, the login and the device's name as typed. `start` is the
// device as the dialog opened: a password not typed again (the one the
// device has, perhaps longer than a typed one may be) goes back untested.
std::string CheckUnitFields(const DeviceSettings& d, const DeviceSettings& start);
// The address and the name belong to no other device (a change keeps its own).
std::string CheckUnitUnique(CMaralSDB& db, const DeviceSettings& d, const DeviceSettings& start);

}  // namespace tuvo::setup
