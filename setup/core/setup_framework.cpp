/*
 * Starts the shared library with a null first argument and the fixed system name.
 */
#include "setup/core/setup_framework.h"

#include "framework/base/object/util_factory_setups.h"
#include "framework/values/cipher/value_cipher_key.h"

namespace tuvo::setup {

void StartSetupFramework() { startTuvoLib(nullptr, kServiceSystemName); }

}  // namespace tuvo::setup
