#pragma once
// What every framework program builds first in main(): the core setup, the
// utility setup of the values layer and the session setup, in that order.
// At main's end they go in reverse order: the session setup's and the
// utility setup's "start destruct", then "End Program." and the core.
#include "framework/base/object/util_factory_setups.h"

namespace tuvo {

// Adds the utility and the session setup to a holder, in that order.
void AddFrameworkLayers(UtilFactorySetups& setups);

class TuvoFrameworkProgram {
 public:
  TuvoFrameworkProgram();
  ~TuvoFrameworkProgram() { destroyFactorySetups(); }
  TuvoFrameworkProgram(const TuvoFrameworkProgram&) = delete;
  TuvoFrameworkProgram& operator=(const TuvoFrameworkProgram&) = delete;

  void Start(const char* componentName, const char* systemName) { startTuvoLib(componentName, systemName); }
};

}  // namespace tuvo
