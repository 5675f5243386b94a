/*
 * Puts the framework's two layers on the holder from createFactorySetups(); AddFrameworkLayers is
 * a free function, so another holder can take the same pair.
 */
#include "framework/session/tuvo_framework_program.h"

#include <memory>

#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/values/message/util_factory_setup_win.h"

namespace tuvo {

void AddFrameworkLayers(UtilFactorySetups& setups) {
  setups.AddLayer(std::make_shared<UtilFactorySetupWin>());
  setups.AddLayer(std::make_shared<TuvoFactorySetupWin>());
}

TuvoFrameworkProgram::TuvoFrameworkProgram() { AddFrameworkLayers(createFactorySetups()); }

}  // namespace tuvo
