// The framework the setup program runs on has the client sessions that its
// camera view's picture control streams through: without them the control
// accepted its target and never connected, and the picture stayed blank.
#include "setup/app/setup_program_framework.h"

#include <gtest/gtest.h>

#include "framework/base/object/util_factory.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/session/client/tuvo_client_session_stream.h"

namespace tuvo::setup::test {
namespace {

TEST(SetupProgramFrameworkTest, HoldsTheClientSessionsOfThePictureControl) {
  SetupProgramFramework framework;
  EXPECT_NE(UtilObjectFactory<TuvoClientSessionStream>::Instance(), nullptr) << "no stream sessions";
  EXPECT_NE(UtilObjectFactory<TuvoClientSessionControl>::Instance(), nullptr) << "no camera control sessions";
}

}  // namespace
}  // namespace tuvo::setup::test
