#include "controls/cameractrl/qel_camera_ctrl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "framework/base/clock.h"
#include "framework/base/program_identity.h"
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

namespace tuvo::controls {
namespace {

void WriteConf(const std::string& name, const std::string& body) {
  const auto folder = tuvo::test::TestRoot() / "opt/tuvo/conf";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n" << body << "</values>\r\n";
}

TEST_F(QelCameraCtrlTest, ArbitrationOnlyWithAPriorityAboveZeroReadAtInitialize) {
  WriteConf("tuvo_config.xml", "\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n");
  CMCamCtrlMngWnd& manager = control->CameraManager();
  EXPECT_FALSE(manager.ArbitrationInUse());  // not read before InitializeOCX
  for (auto [priority, inUse] : {std::pair{3, true}, {0, false}, {-1, false}, {100, true}}) {
    WriteConf(ProgramBaseName() + "_config.xml",
              "\t<set><cameraControlPriority type=\"long\" value=\"" + std::to_string(priority) + "\"/></set>\r\n");
    ASSERT_EQ(control->InitializeOCX(), 0);
    EXPECT_EQ(manager.ArbitrationInUse(), inUse) << priority;
    EXPECT_EQ(control->CloseOCX(), 0);
  }
  std::filesystem::remove(tuvo::test::TestRoot() / "opt/tuvo/conf" / (ProgramBaseName() + "_config.xml"));
  ASSERT_EQ(control->InitializeOCX(), 0);
  EXPECT_FALSE(manager.ArbitrationInUse());  // no file: the defaults
}

}  // namespace
}  // namespace tuvo::controls
