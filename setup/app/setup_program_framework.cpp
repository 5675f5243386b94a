/*
 * Adds the network layer to the factory setups before starting the framework; program_, being a
 * member, is constructed before both.
 */
#include "setup/app/setup_program_framework.h"

#include <memory>

#include "framework/base/object/util_factory_setups.h"
#include "framework/session/setup/tuvo_network_setup.h"
#include "setup/core/setup_framework.h"

namespace tuvo::setup {

SetupProgramFramework::SetupProgramFramework() {
  createFactorySetups().AddLayer(std::make_shared<TuvoNetworkSetup>());
  StartSetupFramework();
}

}  // namespace tuvo::setup
