#pragma once
// The ground of the panel tests: the built skin, a host window of the
// screen's size standing for the main dialog, and the fakes of the main
// dialog's and the log's ports.
#include <gtest/gtest.h>

#include "viewer/panels/tests/panel_fakes.h"
#include "viewer/panels/tests/panel_test_support.h"

namespace tuvo::viewer::test {

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBuiltSkin();
    ASSERT_TRUE(host.Create(nullptr, desk::Rect::FromSize(0, 0, 1024, 768), 161, true));
    main.window = &host;
  }
  Host host;
  FakeMain main;
  FakeLog log;
};

}  // namespace tuvo::viewer::test
