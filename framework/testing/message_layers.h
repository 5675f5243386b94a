#pragma once
// The factories a program needs to make values trees and messages without
// the framework's start (the fuzz programs): the core objects, the values
// and the messages, set up in that order and ended in the reverse.
#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/values/message/util_factory_setup_win.h"

namespace tuvo::test {

struct MessageLayers {
  UtilFactorySetupCore core;
  UtilFactorySetupWin values;
  TuvoFactorySetupWin messages;
};

}  // namespace tuvo::test
