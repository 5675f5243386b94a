#pragma once
// A control hosted as a container holds it: a top-level frame window, the
// host that made the control by its ProgID, and the control behind it.
#include <gtest/gtest.h>

#include "platform/desktop/control.h"
#include "platform/desktop/window.h"

namespace tuvo::controls {

template <typename Ctrl>
class HostedControlTest : public testing::Test {
 protected:
  // The control of `progId` as child `id` of a 640 x 480 frame; call it
  // under ASSERT_NO_FATAL_FAILURE.
  void HostControl(const char* progId, int id) {
    ASSERT_TRUE(frame.Create(nullptr, desk::Rect::FromSize(0, 0, 640, 480), 0, true));
    ASSERT_TRUE(host.Create(progId, &frame, desk::Rect::FromSize(0, 0, 300, 60), id, true));
    control = host.template As<Ctrl>();
    ASSERT_NE(control, nullptr);
  }

  desk::Window frame;
  desk::HostedControl host;
  Ctrl* control = nullptr;
};

}  // namespace tuvo::controls
