// Live pictures from a device service: run by live_view_test.py, which
// starts kdsim and tuvo.com.kd-109 and compares what is written here with
// ffmpeg's decoding of the same picture. Skipped without that driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "controls/jpeg/tests/jpeg_test_support.h"
#include "framework/testing/network_fixture.h"

namespace tuvo::controls {
namespace {

using test::HostedJpeg;

TEST(TuvoJpegLiveTest, DrawsTheDeviceServicesPictures) {
  const char* port = std::getenv("TUVO_JPEG_LIVE_PORT");
  const char* out = std::getenv("TUVO_JPEG_LIVE_OUT");
  if (port == nullptr || out == nullptr) GTEST_SKIP() << "run by live_view_test.py";
  const std::filesystem::path folder(out);
  // A long drop period keeps the first picture on screen while it is saved.
  HostedJpeg view(320, 240, HostedJpeg::Options(4000));
  ASSERT_EQ(view->SetStreamTargetAddress("127.0.0.1", std::atoi(port), "tuvo.com.kd-109[0]/unit[1]/ch[0]", "", "",
                                         300),
            0);
  ASSERT_EQ(view->StartStream(5, 0), 0);
  ASSERT_TRUE(view.WaitForEvent({kEvState, {0, 0}}));
  ASSERT_EQ(view->SaveJpeg((folder / "picture.jpg").string()), 0);
  const QImage shown = view.Shown();
  ASSERT_TRUE(shown.save(QString::fromStdString((folder / "surface.png").string()), "PNG"));
  desk::test::SaveScreenshot(shown, "tuvo-jpeg-live");
  EXPECT_EQ(view->GetStreamWidth(), 320);
  EXPECT_EQ(view->GetStreamHeight(), 240);
  int32_t actual = 0;
  std::string bitmap, date;
  EXPECT_EQ(view->SnapShot(230440, &actual, &bitmap, 0, &date), 0);
  EXPECT_EQ(actual, 230440);
  EXPECT_EQ(view->StopStream(), 0);
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

using test::HostedJpeg;

bool FileHas(const char* path, const std::string& text) {
  std::ifstream in(path);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  return all.find(text) != std::string::npos;
}

// The camera of a KD-116 behind tuvo.com.kd-116: set and read back through
// the control's getters and setters, and moved by a press on the up arrow;
// kdsim's traffic log shows what reached the camera.
TEST(TuvoJpegLiveTest, MovesTheCameraOfTheDeviceService) {
  const char* port = std::getenv("TUVO_JPEG_LIVE_CAMERA_PORT");
  const char* traffic = std::getenv("TUVO_JPEG_LIVE_TRAFFIC");
  if (port == nullptr || traffic == nullptr) GTEST_SKIP() << "run by live_view_test.py";
  HostedJpeg view(640, 480);
  ASSERT_EQ(view->SetCamCtrlTargetAddress("127.0.0.1", std::atoi(port), "tuvo.com.kd-116[0]/unit[3]/ch[0]", "", "",
                                          300),
            0);
  ASSERT_EQ(view->StartCamCtrl(0), 0);
  EXPECT_EQ(view->SetPanTilt(800, 80), 0);
  EXPECT_EQ(view->GetPan(), 800);
  EXPECT_EQ(view->GetTilt(), 80);
  ASSERT_EQ(view->ChangeView(2), 0);
  test::SendMouse(*view, QEvent::MouseButtonPress, 320, 40);
  EXPECT_TRUE(tuvo::test::WaitUntil([&] { return FileHas(traffic, "camera.motion.tilt.mode=up"); }));
  test::SendMouse(*view, QEvent::MouseButtonRelease, 320, 40);
  EXPECT_TRUE(tuvo::test::WaitUntil([&] { return FileHas(traffic, "camera.motion.tilt.status=stop"); }));
  EXPECT_EQ(view->StopCamCtrl(), 0);
}

}  // namespace
}  // namespace tuvo::controls
