// Mouse gestures on the view become the camera requests that arrive at the
// camera's "control.camera" node, played here by a raw socket that reads
// the requests with its own parser and answers in literal SSP bytes.
#include "controls/jpeg/jpeg_mouse_cam_ctrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "controls/jpeg/tests/jpeg_test_support.h"
#include "platform/clock/clock.h"
#include "framework/testing/client_session_peer.h"

namespace tuvo::controls {
namespace {

using test::HostedJpeg;
using test::SendMouse;

// "EXECUTE command=trigger speed=7 tilt=up": the command and its
// parameters in name order.
std::string Line(const tuvo::test::PeerRequest& r) {
  std::string line = r.command;
  for (const auto& [name, value] : r.params) line += " " + name + "=" + value;
  return line;
}

// The camera service's side: answers START, SET, EXECUTE and STOP at once
// and GET with the position it is given (or not at all when silent).
class CameraDouble {
 public:
  CameraDouble() = default;
  ~CameraDouble() { Stop(); }

  int Port() const { return listener_.Port(); }
  void SetPosition(int pan, int tilt, int zoom) {
    std::lock_guard lock(mutex_);
    position_ = {pan, tilt, zoom};
  }
  void SetSilent(bool silent) { silent_ = silent; }
  void Run() {
    thread_ = std::thread([this] {
      tuvo::test::ServicePeer peer(listener_.Accept());
      while (auto request = peer.Next()) {
        const std::string& c = request->command;
        {
          std::lock_guard lock(mutex_);
          if (c != "START" && c != "STOP" && c != "LOGOUT") seen_.push_back(Line(*request));
          else if (c == "START") start_ = Line(*request);
        }
        if (c == "LOGOUT") break;
        std::optional<std::string> late;
        {
          std::lock_guard lock(mutex_);
          late = std::exchange(late_, std::nullopt);
        }
        if (late) peer.Send(*late);
        if (c == "GET") {
          if (silent_) continue;
          const std::string& name = request->params["name"];
          std::lock_guard lock(mutex_);
          const std::string field = name == "direction.pan" ? "pan" : name == "direction.tilt" ? "tilt" : "zoom";
          const int value = field == "pan" ? position_[0] : field == "tilt" ? position_[1] : position_[2];
          peer.Answer("OK.GET", "control.camera", "name=" + name + " " + field + "=" + std::to_string(value));
        } else if (c == "START") {
          peer.Answer("OK.START", "control.camera", "id=1");
        } else {
          peer.Answer("OK." + c, "control.camera");
        }
      }
    });
  }
  void Stop() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  std::string StartLine() {
    std::lock_guard lock(mutex_);
    return start_;
  }
  // Bytes sent before the answer to the next request.
  void SendLater(std::string bytes) {
    std::lock_guard lock(mutex_);
    late_ = std::move(bytes);
  }

 private:
  tuvo::test::RawListener listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> seen_;  // guarded by mutex_
  std::string start_;              // guarded by mutex_
  std::array<int, 3> position_{0, 0, 0};  // guarded by mutex_
  std::atomic<bool> silent_{false};
  std::optional<std::string> late_;  // guarded by mutex_
};

// A view of 640 x 480 (cells of 40 x 40) whose camera control is started
// against the double.
struct CameraView {
  explicit CameraView(int32_t reverseDrag, int32_t mode) : view(640, 480, Options(reverseDrag)) {
    camera.Run();
    EXPECT_EQ(view->SetCamCtrlTargetAddress("127.0.0.1", camera.Port(), "[0]/unit[1]/ch[0]", "", "", 300), 0);
    EXPECT_EQ(view->StartCamCtrl(3), 0);
    EXPECT_EQ(view->StartCamCtrl(3), 2);
    EXPECT_EQ(view->ChangeView(mode), 0);
  }
  ~CameraView() {
    view->Exit();
    camera.Stop();
  }
  static TuvoJpegOptions Options(int32_t reverseDrag) {
    TuvoJpegOptions o = test::TestOptions();
    o.mouse.reverseDrag = reverseDrag;
    return o;
  }
  // Each handled move must be 100 ms after the last one.
  void Move(int x, int y) {
    Clock::Offset(150);
    SendMouse(*view, QEvent::MouseMove, x, y, Qt::NoButton);
  }
  // A press in a drag zone asks for the position; the drag needs the answers.
  void PressAndLearn(int x, int y) {
    Clock::Offset(1100);  // position requests go out at most once a second
    SendMouse(*view, QEvent::MouseButtonPress, x, y);
    EXPECT_TRUE(tuvo::test::WaitUntil([&] {
      const auto p = view->MouseCamera().AtPress();
      return p.pan != -1 && p.tilt != -1 && p.zoom != -1;
    }));
  }
  std::vector<std::string> Requests(size_t count) {
    EXPECT_TRUE(tuvo::test::WaitUntil([&] { return camera.Count() >= count; }));
    return camera.Take();
  }

  ClockOverride restore;
  CameraDouble camera;
  HostedJpeg view;
};

const std::string kTrigger = "EXECUTE command=trigger ";

TEST(JpegMouseCamCtrlTest, StartCarriesTheMultidropId) {
  CameraView v(0, 2);
  EXPECT_EQ(v.camera.StartLine().find("START"), 0u);
  EXPECT_NE(v.camera.StartLine().find(" id=3"), std::string::npos) << v.camera.StartLine();
}

TEST(JpegMouseCamCtrlTest, ArrowZonesMoveWhileTheButtonIsHeld) {
  {  // mode 2: tilt up without a speed, stop at the release
    CameraView v(0, 2);
    SendMouse(*v.view, QEvent::MouseButtonPress, 320, 40);
    SendMouse(*v.view, QEvent::MouseButtonRelease, 320, 40);
    EXPECT_EQ(v.Requests(2), (std::vector<std::string>{kTrigger + "tilt=up", kTrigger + "tilt=stop"}));
  }
  {  // mode 3: speed 5 at the press, 7 after 30 pixels up, 10 at most
    CameraView v(0, 3);
    SendMouse(*v.view, QEvent::MouseButtonPress, 280, 40);
    v.Move(280, 10);
    v.Move(280, -160);
    v.Move(280, -300);  // still 10: nothing new
    SendMouse(*v.view, QEvent::MouseButtonRelease, 280, -300);
    EXPECT_EQ(v.Requests(4), (std::vector<std::string>{kTrigger + "speed=5 tilt=up", kTrigger + "speed=7 tilt=up",
                                                       kTrigger + "speed=10 tilt=up", kTrigger + "tilt=stop"}));
  }
}

// Whatever takes the release of a held arrow away, the camera stops: an
// alarm's dialog, a layout change that hides the view or ends its camera
// control.
TEST(JpegMouseCamCtrlTest, AHeldArrowWhoseReleaseIsLostStopsTheCamera) {
  struct Case {
    const char* what;
    std::function<void(HostedJpeg&)> end;
  };
  const Case cases[] = {
      {"disabled", [](HostedJpeg& view) { view->Enable(false); }},
      {"hidden", [](HostedJpeg& view) { view->Show(false); }},
      {"a modal dialog", [](HostedJpeg& view) {
         desk::test::ClosesAtOnce modal;
         ASSERT_EQ(modal.DoModal(&view.Parent(), desk::Rect::FromSize(20, 20, 100, 60)), 1);
       }},
      {"its camera control stopped", [](HostedJpeg& view) { EXPECT_EQ(view->StopCamCtrl(), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CameraView v(0, 2);
    SendMouse(*v.view, QEvent::MouseButtonPress, 320, 40);
    c.end(v.view);
    EXPECT_EQ(v.Requests(2), (std::vector<std::string>{kTrigger + "tilt=up", kTrigger + "tilt=stop"}));
  }
}

TEST(JpegMouseCamCtrlTest, DragsBecomePositionsOrSpeeds) {
  const std::vector<std::string> kAsk = {"GET name=direction.pan", "GET name=direction.tilt", "GET name=lens.zoom"};
  struct Case {
    const char* what;
    int32_t reverseDrag;
    std::array<int, 3> position;
    std::vector<std::pair<int, int>> moves;
    std::vector<std::string> sent;  // after the position requests and before the release
  };
  for (const Case& c : std::vector<Case>{
           {"pan below 0 wraps to 35999", 0, {4, 0, 0}, {{300, 301}}, {"SET name=direction pan=35999 tilt=-5"}},
           {"tilt stops at 9000", 0, {18000, 8900, 0}, {{300, 100}}, {"SET name=direction pan=17993 tilt=9000"}},
           {"joystick: 45 px left is speed 3, sent on every move; 20 px stops the pan",
            2,
            {1000, 0, 0},
            {{255, 300}, {255, 300}, {280, 300}},
            {kTrigger + "pan=left speed=3", kTrigger + "pan=left speed=3", kTrigger + "pan=stop"}},
       }) {
    SCOPED_TRACE(c.what);
    CameraView v(c.reverseDrag, 1);
    v.camera.SetPosition(c.position[0], c.position[1], c.position[2]);
    v.PressAndLearn(300, 300);
    EXPECT_EQ(v.Requests(3), kAsk);
    for (const auto& [x, y] : c.moves) v.Move(x, y);
    EXPECT_EQ(v.Requests(c.sent.size()), c.sent);
    SendMouse(*v.view, QEvent::MouseButtonRelease, 300, 300);
  }
}

TEST(JpegMouseCamCtrlTest, GettersTakeOnlyTheirOwnAnswer) {
  CameraView v(0, 1);
  v.camera.SetPosition(1234, 45, 600);
  EXPECT_EQ(v.view->GetPan(), 1234);
  EXPECT_EQ(v.view->GetZoom(), 600);
  EXPECT_EQ(v.view->SetPanTilt(100, 200), 0);
  EXPECT_EQ(v.Requests(3), (std::vector<std::string>{"GET name=direction.pan", "GET name=lens.zoom",
                                                     "SET name=direction pan=100 tilt=200"}));

  // A silent camera: the getter gives up after 3 s of the clock.
  v.camera.SetSilent(true);
  auto pan = std::async(std::launch::async, [&] { return v.view->GetPan(); });
  ASSERT_EQ(v.Requests(1), std::vector<std::string>{"GET name=direction.pan"});
  EXPECT_TRUE(tuvo::test::WaitUntil([&] {
    Clock::Offset(100);
    return pan.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
  }));
  EXPECT_EQ(pan.get(), -1);

  // The late pan answer arrives while the tilt getter waits: it must not end
  // the tilt's wait, the tilt's own answer does.
  v.camera.SetSilent(false);
  v.camera.SendLater("SSP/1.0/77 OK.GET control.camera name=direction.pan pan=777\r\n\r\n");
  auto tilt = std::async(std::launch::async, [&] { return v.view->GetTilt(); });
  EXPECT_EQ(tilt.get(), 45);
}

}  // namespace
}  // namespace tuvo::controls
