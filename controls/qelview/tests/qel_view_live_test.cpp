// Pages of 1, 4, 9, 16 and 24 cells live from tuvo.com.kd-109 and kdsim,
// each saved as a screenshot: run by live_and_play_test.py, which starts
// both and names the camera nodes. Skipped without that driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "controls/qelview/tests/qel_view_fixture.h"

namespace tuvo::controls {
namespace {

class QelViewLiveTest : public QelViewTest {
 protected:
  void SetUp() override {
    const char* port = std::getenv("TUVO_QELVIEW_DEVICE_PORT");
    const char* nodes = std::getenv("TUVO_QELVIEW_LIVE_NODES");
    if (port == nullptr || nodes == nullptr) GTEST_SKIP() << "run by live_and_play_test.py";
    port_ = std::atoi(port);
    std::istringstream list(nodes);
    for (std::string node; std::getline(list, node, ',');) nodes_.push_back(node);
    QelViewTest::SetUp();
  }
  int port_ = 0;
  std::vector<std::string> nodes_;
};

TEST_F(QelViewLiveTest, PagesOfOneToTwentyFourCameras) {
  ASSERT_FALSE(nodes_.empty());
  for (int32_t count : {1, 4, 9, 16, 24}) {
    ASSERT_EQ(Call("InitializeOCX", desk::Args(count)), 0);
    ASSERT_EQ(Call("ComSetViewFrame", desk::Args(1)), 0);
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    const int w = 640 / side, h = 480 / side;
    for (int32_t i = 1; i <= count; ++i) {
      const std::string& node = nodes_[static_cast<size_t>(i - 1) % nodes_.size()];
      ASSERT_EQ(Call("ComMoveTuvoView", desk::Args(i, 1, 1, ((i - 1) % side) * w + 2, ((i - 1) / side) * h + 2,
                                                   w - 4, h - 4)),
                0);
      ASSERT_EQ(Call("LivStartSessionLive", desk::Args(i, 1, std::string("127.0.0.1"), port_, node)), 0);
      ASSERT_EQ(Call("LivStartLiveStream", desk::Args(i, 5)), 0);
    }
    for (int32_t i = 1; i <= count; ++i) {
      auto& view = *View().ShownCell(i)->View().As<CTuvoJpegCtrl>();
      ASSERT_TRUE(desk::test::PumpUntil([&] { return view.GetStreamWidth() == 320; })) << count << " cell " << i;
    }
    View().ShownCell(1)->SetSelectionFrame(true);
    View().UpdateNow();
    EXPECT_FALSE(desk::test::SaveScreenshot(View().Snapshot(), "qelview-live-" + std::to_string(count)).empty());
    ASSERT_EQ(Call("CloseOCX", {}), 0);
  }
}

}  // namespace
}  // namespace tuvo::controls
