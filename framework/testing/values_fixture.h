#pragma once
// The core and utility factories for the whole test program.
#include "framework/testing/framework_fixture.h"
#include "framework/values/message/util_factory_setup_win.h"

namespace tuvo::test {

inline void EnsureValuesSetup() {
  EnsureCoreSetup();
  static UtilFactorySetupWin setup;
}

}  // namespace tuvo::test
