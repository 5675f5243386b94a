// The main of the desktop layer's test programs: a fresh TUVO_ROOT, the Qt
// application on an off-screen 1024x768 screen, then the tests.
#include <gtest/gtest.h>

#include "framework/testing/framework_fixture.h"
#include "platform/desktop/desktop_app.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tuvo::desk::UseOffscreenScreen(tuvo::test::TestRoot() / "qt");
  tuvo::desk::DesktopApp app(argc, argv);
  return RUN_ALL_TESTS();
}
