#pragma once
// The core and utility factories for the whole test program, and the
// values the tests put into trees.
#include "framework/base/object/util_typed_value.h"
#include "framework/base/tests/framework_fixture.h"
#include "framework/values/message/util_factory_setup_win.h"

namespace tuvo::test {

inline void EnsureValuesSetup() {
  EnsureCoreSetup();
  static UtilFactorySetupWin setup;
}

inline UtilTypedValue Long(int32_t value) { return UtilTypedValue(value, 0, kMakeOwning); }
inline UtilTypedValue Text(const char* text) { return UtilTypedValue(text, 0, kMakeOwning); }

}  // namespace tuvo::test
