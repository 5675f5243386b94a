#include "controls/cameractrl/qel_camera_ctrl.h"

#include <gtest/gtest.h>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "framework/base/clock.h"
#include "platform/desktop/event_sinks.h"

#include "framework/base/tests/framework_fixture.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls {
namespace {

using desk::Args;
using desk::DispStatus;
using desk::DispValue;
using desk::HostedControl;
using desk::Rect;

class QelCameraCtrlTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterQelCameraCtrlControl(); }
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, Rect::FromSize(0, 0, 640, 480), 0, true));
    ASSERT_TRUE(host.Create(kQelCameraCtrlProgId, &frame, Rect::FromSize(0, 0, 300, 60), 409, true));
    control = host.As<CQelCameraCtrlCtrl>();
    ASSERT_NE(control, nullptr);
  }

  desk::Window frame;
  HostedControl host;
  CQelCameraCtrlCtrl* control = nullptr;
};

TEST_F(QelCameraCtrlTest, FrameMethodsByDispatchId) {
  DispValue result;
  auto none = Args();
  EXPECT_EQ(control->CloseOCX(), 0);  // not initialised: nothing to do
  ASSERT_EQ(host.Invoke(4, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(std::string("QelCameraCtrl  Version 3.101")));
  ASSERT_EQ(host.Invoke(1, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_TRUE(control->IsInitialised());
  ASSERT_EQ(host.Invoke(5, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_EQ(host.Invoke(47, none, &result), DispStatus::kUnknownMember);
  ASSERT_EQ(host.Invoke(2, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_FALSE(control->IsInitialised());
}

}  // namespace
}  // namespace tuvo::controls
