// Pages of 1, 4, 9, 16 and 24 cells live from tuvo.com.kd-109 and kdsim,
// each saved as a screenshot, and a page prepared out of sight whose rates
// kdsim sees halved and then restored: run by live_and_play_test.py, which
// starts both and names the camera nodes and kdsim's request log. Skipped
// without that driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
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

// The rates tuvo.com.kd-109 asked kdsim for on input 3 (ch[2]), in order.
std::vector<int> CameraRates(const std::string& log) {
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  static const std::regex kVideo(R"(GET /api/video\?input=3&framerate=(-?\d+))");
  std::vector<int> rates;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kVideo); it != std::sregex_iterator(); ++it) {
    rates.push_back(std::stoi((*it)[1]));
  }
  return rates;
}

// The camera serves the fastest of its clients: while the next page is
// prepared both pages run at half their rate, so the camera is asked for
// 15; after the swap the new page gets its 30 back, and so does the camera.
TEST_F(QelViewLiveTest, APreparedPageHalvesTheCamerasRateAndGivesItBack) {
  const char* log = std::getenv("TUVO_QELVIEW_KDSIM_LOG");
  ASSERT_NE(log, nullptr);
  const std::string camera = "tuvo.com.kd-109[0]/unit[1]/ch[2]";  // not recorded: these cells are its only clients
  auto askedLast = [&](int rate, size_t from) {
    if (desk::test::PumpUntil([&] {
          const std::vector<int> rates = CameraRates(log);
          return rates.size() > from && rates.back() == rate;
        })) {
      return ::testing::AssertionSuccess();
    }
    std::string asked;
    for (int r : CameraRates(log)) asked += " " + std::to_string(r);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return ::testing::AssertionFailure() << "asked:" << asked << "\n" << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  };
  ASSERT_EQ(Call("InitializeOCX", desk::Args(1)), 0);
  ASSERT_EQ(Call("ComMoveTuvoView", desk::Args(1, 1, 1, 0, 0, 320, 240)), 0);
  ASSERT_EQ(Call("LivStartSessionLive", desk::Args(1, 1, std::string("127.0.0.1"), port_, camera)), 0);
  ASSERT_EQ(Call("LivStartLiveStream", desk::Args(1, 30)), 0);
  ASSERT_TRUE(askedLast(30, 0)) << "the first page at 30";

  size_t mark = CameraRates(log).size();
  ASSERT_EQ(Call("LivZPriSetModeStart", {}), 0);
  ASSERT_EQ(Call("ComMoveTuvoView", desk::Args(1, 2, 1, 0, 0, 320, 240)), 0);
  ASSERT_EQ(Call("LivStartSessionLive", desk::Args(1, 1, std::string("127.0.0.1"), port_, camera)), 0);
  ASSERT_EQ(Call("LivStartLiveStream", desk::Args(1, 30)), 0);
  auto& next = *View().HiddenCell(1)->View().As<CTuvoJpegCtrl>();
  ASSERT_TRUE(desk::test::PumpUntil([&] { return next.GetStreamWidth() == 320; })) << "the hidden page runs";
  ASSERT_TRUE(askedLast(15, mark)) << "both pages at half rate";

  mark = CameraRates(log).size();
  ASSERT_EQ(Call("LivZPriSetModeChangeView", {}), 0);
  ASSERT_EQ(Call("LivZPriSetModeStop", {}), 0);
  EXPECT_EQ(View().ShownCell(1)->FrameRate(), 30);
  EXPECT_TRUE(askedLast(30, mark)) << "the asked rate back at the camera";
  ASSERT_EQ(Call("CloseOCX", {}), 0);
}

}  // namespace
}  // namespace tuvo::controls
