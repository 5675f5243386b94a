#pragma once
// The framework the setup program runs on: the framework's layers, the
// network layer (the camera view's picture control streams through the
// client sessions, and the controls add that layer only to a framework they
// start themselves, not to this one), then the start with the system name.
#include "framework/session/tuvo_framework_program.h"

namespace tuvo::setup {

class SetupProgramFramework {
 public:
  SetupProgramFramework();

 private:
  TuvoFrameworkProgram program_;
};

}  // namespace tuvo::setup
