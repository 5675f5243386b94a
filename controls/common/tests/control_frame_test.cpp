/*
 * Tests the common control frame through the probe control, partly hosted in a frame window and
 * partly built directly. The hosted tests check the shared use count with its log records, calls
 * by dispatch id, and events that start on other threads but must arrive on the UI thread. The
 * remaining tests cover the close sequence, the version text and the placeholder drawings. Events
 * arrive only while the test pumps messages, so every check on them follows a pump.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "controls/common/tests/frame_probe_ctrl.h"
#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"
#include "platform/desktop/event_sinks.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls {
namespace {

using desk::Args;
using desk::DispStatus;
using desk::DispValue;
using desk::HostedControl;
using desk::Rect;
using test::FrameProbeCtrl;

// How often each record text appears in the log files of the test program.
int CountRecords(const std::string& text) {
  const auto folder = tuvo::test::TestRoot() / "var/opt/tuvo/log";
  int count = 0;
  // With an error code a missing log folder gives an empty iteration instead of an exception, so
  // the count is then 0.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      // The tabs on both sides make the text match a whole column, so a longer record that merely
      // contains it is not counted.
      if (line.find("\t" + text + "\t") != std::string::npos) ++count;
    }
  }
  return count;
}

class ControlFrameTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::RegisterFrameProbe(); }
  void SetUp() override {
    // A control left over from an earlier test would keep the framework up, and the banner counts
    // below would no longer fit.
    ASSERT_EQ(ControlFramework::UseCount(), 0);
    ASSERT_TRUE(frame.Create(nullptr, Rect::FromSize(0, 0, 1024, 768), 0, true));
  }
  desk::Window frame;
};

TEST_F(ControlFrameTest, OneBannerForTwoInstancesAndARebuildAfterTeardown) {
  // The log folder can already hold banners of earlier tests, so the checks compare against these
  // starting counts.
  const int banners = CountRecords("Start Program Tuvo Lib ");
  const int ends = CountRecords("End Program");
  {
    HostedControl first, second;
    ASSERT_TRUE(first.Create("TUVOTEST.FrameProbeCtrl.1", &frame, Rect::FromSize(0, 0, 10, 10), 1, true));
    ASSERT_TRUE(second.Create("TUVOTEST.FrameProbeCtrl.1", &frame, Rect::FromSize(0, 0, 10, 10), 2, true));
    EXPECT_EQ(ControlFramework::UseCount(), 2);
    first.Destroy();  // the framework stays up for the second; nothing is logged
    EXPECT_EQ(ControlFramework::UseCount(), 1);
    EXPECT_EQ(CountRecords("End Program"), ends);
  }
  // Leaving the block destroyed the second control, which took the count from 1 to 0 and caused
  // the one "End Program" record.
  EXPECT_EQ(ControlFramework::UseCount(), 0);
  EXPECT_EQ(CountRecords("Start Program Tuvo Lib "), banners + 1);
  EXPECT_EQ(CountRecords("End Program"), ends + 1);

  // A control made after the teardown builds the framework again.
  {
    HostedControl third;
    ASSERT_TRUE(third.Create("TUVOTEST.FrameProbeCtrl.1", &frame, Rect::FromSize(0, 0, 10, 10), 3, true));
    // Writing a record of its own shows that logging works again after the rebuild, beyond the
    // banner itself.
    BaseLog log(0, 0, kMakeOwning);
    EXPECT_TRUE(log.Info(0, BaseString("rebuilt"), BaseString("framework")));
  }
  EXPECT_EQ(CountRecords("Start Program Tuvo Lib "), banners + 2);
  EXPECT_EQ(CountRecords("rebuilt"), 1);
  EXPECT_EQ(CountRecords("End Program"), ends + 2);
}

TEST_F(ControlFrameTest, HeadlessContainerHostsAControlByProgId) {
  ClockOverride clock;
  // From here time moves only through the Advance calls below, which lets the timer check be exact
  // to the millisecond.
  Clock::SetManual(true);
  HostedControl host, other;
  // The ProgID is in lower case here though it was registered in mixed case, and the other control
  // is made by its class id, so both ways of naming a control are covered.
  ASSERT_TRUE(host.Create("tuvotest.frameprobectrl.1", &frame, Rect::FromSize(0, 0, 0, 0), 409, false));
  ASSERT_TRUE(other.Create("{6C1F0E52-0B7A-4D39-8E61-2F4B9A7C3D10}", &frame, Rect::FromSize(0, 0, 100, 100), 410,
                           true));
  FrameProbeCtrl* control = host.As<FrameProbeCtrl>();
  ASSERT_NE(control, nullptr);

  // Calls by dispatch id and by typed C++ reach the same state.
  DispValue result;
  auto none = Args();
  ASSERT_EQ(host.Invoke(1, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_TRUE(control->IsInitialised());
  ASSERT_EQ(host.Invoke(4, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(std::string("FrameProbe  Version 5.30101")));
  EXPECT_EQ(control->GetVersion(), "FrameProbe  Version 5.30101");

  // Events from a worker thread reach the container on its own thread only.
  std::vector<std::pair<int32_t, int32_t>> events;
  bool offUiThread = false;
  frame.Sinks().OnTyped<int32_t, int32_t>(409, kEvError, [&](int32_t type, int32_t code) {
    // The flag is only ever set, so a single event delivered on the wrong thread is still visible
    // after all 100.
    offUiThread |= !desk::DesktopApp::IsUiThread();
    events.emplace_back(type, code);
  });
  auto count = Args(100);
  ASSERT_EQ(host.Invoke(6, count, &result), DispStatus::kOk);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return events.size() == 100; }));
  control->JoinWorker();
  EXPECT_FALSE(offUiThread);
  // The worker counts from 0, so the last of 100 events carries 99; finding it at the back shows
  // that it also arrived last.
  EXPECT_EQ(events.back(), std::make_pair(0, 99));

  // Timers run on the framework clock.
  events.clear();
  auto timer = Args(1, 250);
  ASSERT_EQ(host.Invoke(7, timer, &result), DispStatus::kOk);
  // One millisecond short of the 250 ms interval nothing may be raised; the next single
  // millisecond must bring exactly one event.
  Clock::Advance(249);
  desk::DesktopApp::PumpPending();
  EXPECT_TRUE(events.empty());
  Clock::Advance(1);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return events.size() == 1; }));
  // OnTimer raises the error event with 9 and the timer id, here 1.
  EXPECT_EQ(events[0], std::make_pair(9, 1));

  // Placement, show and z-order, as the viewer's managers place the controls.
  control->Move(Rect::FromSize(12, 34, 320, 120));
  control->Show(true);
  EXPECT_EQ(control->WindowRect(), Rect::FromSize(12, 34, 320, 120));
  EXPECT_TRUE(control->IsVisible());
  // The control with id 410 was created later and is on top until BringToTop moves the first one
  // in front of it.
  EXPECT_EQ(frame.ChildrenTopFirst().front()->Id(), 410);
  control->BringToTop();
  EXPECT_EQ(frame.ChildrenTopFirst().front(), control);

  // The placeholder: white, the version text at (5, 5).
  const QImage shot = frame.Snapshot();
  ASSERT_EQ(shot.size(), QSize(1024, 768));
  // The control's corner is at (12, 34), so this point lies inside its 320 x 120 area but clear of
  // the text.
  EXPECT_EQ(shot.pixelColor(12 + 300, 34 + 100), QColor(Qt::white));
  int ink = 0;
  for (int x = 12 + 5; x < 12 + 200; ++x) {
    // Counting dark pixels in the strip that holds the text avoids depending on the exact shape of
    // the letters.
    for (int y = 34 + 5; y < 34 + 22; ++y) ink += shot.pixelColor(x, y).lightness() < 100;
  }
  EXPECT_GT(ink, 50);
  EXPECT_FALSE(desk::test::SaveScreenshot(shot, "control-frame-container").empty());

  control->Show(false);
  EXPECT_FALSE(control->IsVisible());
}

TEST_F(ControlFrameTest, RegisteredMessagesFromAPictureThreadBecomeEventsOnTheUiThread) {
  HostedControl host;
  ASSERT_TRUE(host.Create("TUVOTEST.FrameProbeCtrl.1", &frame, Rect::FromSize(0, 0, 50, 50), 410, true));
  std::vector<std::tuple<int32_t, int32_t, int32_t>> events;
  bool offUiThread = false;
  for (int32_t dispid : {kEvError, FrameProbeCtrl::kEvState}) {
    // The dispid is captured by value because the loop variable is gone when the handler runs; the
    // flag and the list outlive the pumping and can be captured by reference.
    frame.Sinks().OnTyped<int32_t, int32_t>(410, dispid, [&, dispid](int32_t type, int32_t code) {
      offUiThread |= !desk::DesktopApp::IsUiThread();
      events.emplace_back(dispid, type, code);
    });
  }
  // The thread gets a copy of the handle and not the window object, and the same copy is used
  // again after the window is destroyed.
  const desk::WindowHandle window = host.Get()->Handle();
  std::thread picture([window] {
    PostRegisteredEvent(window, kEvErrorMessage, 2, 0);  // a picture dropped as too soon
    PostRegisteredEvent(window, kEvStateMessage, 0, 0);  // the first picture drawn
    // The probe does not bind this name, so Match finds nothing and only two events are expected.
    PostRegisteredEvent(window, "WM_SOMETHING_ELSE", 7, 7);
  });
  picture.join();
  ASSERT_TRUE(desk::test::PumpUntil([&] { return events.size() == 2; }));
  EXPECT_FALSE(offUiThread);
  EXPECT_EQ(events[0], std::make_tuple(kEvError, 2, 0));
  EXPECT_EQ(events[1], std::make_tuple(FrameProbeCtrl::kEvState, 0, 0));

  // Posted to a window that is gone: refused, nothing raised.
  host.Destroy();
  EXPECT_FALSE(PostRegisteredEvent(window, kEvErrorMessage, 0, 2));
  // Pumping again gives a message that was queued after all the chance to raise its event before
  // the count is checked.
  desk::DesktopApp::PumpPending();
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(ControlFrameTest, CloseRunsItsStepsOnlyWhenInitialised) {
  FrameProbeCtrl control;
  EXPECT_EQ(control.CloseOCX(), 0);  // before InitializeOCX: nothing
  EXPECT_TRUE(control.stepsRun.empty());

  control.InitializeOCX();
  control.failingSteps = {2};
  // Step 2 reports -5002, yet the result is 0 and step 3 still runs, because stopAtFirstFailure is
  // off.
  EXPECT_EQ(control.CloseOCX(), 0);  // carries on past a failing step
  EXPECT_EQ(control.stepsRun, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(control.IsInitialised());

  // The camera control's form: the first failure is returned and the control
  // stays initialised, so the next close tries again.
  control.stepsRun.clear();
  control.stopAtFirstFailure = true;
  control.InitializeOCX();
  // Step 2 returns -5000 - 2 and ends the run, so step 3 is not reached.
  EXPECT_EQ(control.CloseOCX(), -5002);
  EXPECT_EQ(control.stepsRun, (std::vector<int>{1, 2}));
  EXPECT_TRUE(control.IsInitialised());
  control.failingSteps.clear();
  // No progress is remembered: this close starts again at step 1 and clears the flag only after
  // step 3.
  EXPECT_EQ(control.CloseOCX(), 0);
  EXPECT_FALSE(control.IsInitialised());

  EXPECT_EQ(control.SetServiceLogin("", "", "", ""), 0);
  EXPECT_EQ(control.SetServiceLogin("sys", "pw", "def", "dpw"), 0);
  EXPECT_EQ(control.Login(), (std::array<std::string, 4>{"sys", "pw", "def", "dpw"}));
  EXPECT_EQ(control.GetErrorCode(), 0);
}

TEST(VersionTextTest, BuiltFromTheResource) {
  struct Case {
    const char* what;
    const char* fileVersion;
    const char* productName;
    const char* text;
  };
  for (const Case& c : {
           Case{"four numbers", "5, 3, 0, 101", "P", "P  Version 5.30101"},
           Case{"small numbers", "1, 0, 0, 3", "QelInfo", "QelInfo  Version 1.003"},
           Case{"long numbers cut to seven", "12, 34, 56, 78", "Q", "Q  Version 12.3456"},
           Case{"points already", "2.1.0.9", "Q", "Q  Version 2.109"},
           Case{"one number", "7", "Q", "Q  Version 7"},
           Case{"two numbers", "7, 1", "Q", "Q  Version 7.1"},
           Case{"no file version", nullptr, "Q", "Q  Version "},
       }) {
    SCOPED_TRACE(c.what);
    const VersionResource resource{{"", "", "", c.fileVersion, "", "", "", "", c.productName, "", "", ""}};
    EXPECT_EQ(BuildVersionText(&resource), c.text);
  }
  // Without a resource both the name and the number are empty, and only the fixed middle part is
  // left.
  EXPECT_EQ(BuildVersionText(nullptr), "  Version ");
  // All twelve texts differ, so an item read from a neighbouring place would be noticed.
  const VersionResource resource{{"c", "o", "f", "4", "i", "l", "t", "n", "p", "v", "b", "s"}};
  EXPECT_EQ(GetVersionString(&resource, 1), "c");
  EXPECT_EQ(GetVersionString(&resource, 12), "s");
  for (int item : {0, 13, -1}) EXPECT_EQ(GetVersionString(&resource, item), "") << item;
  EXPECT_EQ(GetVersionString(nullptr, 4), "");
}

TEST(PlaceholderTest, DrawingsOfControlsWithoutPicture) {
  struct Case {
    const char* what;
    std::function<void(desk::Painter&, const Rect&)> draw;
    QColor fill;
    QPoint inkInside;  // where a dark pixel must be found nearby
  };
  const Rect bounds{0, 0, 160, 60};
  for (const Case& c : {
           Case{"name", [](desk::Painter& p, const Rect& r) { DrawNamePlaceholder(p, r, "TuvoG711"); },
                QColor(192, 192, 192), QPoint(80, 30)},
           Case{"ellipse", [](desk::Painter& p, const Rect& r) { DrawEllipsePlaceholder(p, r); }, QColor(Qt::white),
                QPoint(80, 0)},
           Case{"version",
                [](desk::Painter& p, const Rect& r) { DrawVersionPlaceholder(p, r, "QelInfo Ver", "QelInfo  Version 1.003"); },
                QColor(Qt::white), QPoint(20, 10)},
       }) {
    SCOPED_TRACE(c.what);
    QImage image(160, 60, QImage::Format_ARGB32_Premultiplied);
    // Red is used by none of the drawings, so a spot they leave unfilled would show in the fill
    // check.
    image.fill(Qt::red);
    {
      desk::Painter painter(image);
      c.draw(painter, bounds);
    }
    // This point near the lower left corner lies outside the ellipse and away from both texts, so
    // it must have the fill colour.
    EXPECT_EQ(image.pixelColor(2, 58), c.fill);
    int dark = 0;
    for (int x = c.inkInside.x() - 8; x <= c.inkInside.x() + 8; ++x) {
      // The ellipse touches the top edge at (80, 0), so the search area is cut at 0 to stay inside
      // the image.
      for (int y = std::max(0, c.inkInside.y() - 8); y <= c.inkInside.y() + 8; ++y) {
        dark += image.pixelColor(x, y).lightness() < 100;
      }
    }
    EXPECT_GT(dark, 0);
  }
}

}  // namespace
}  // namespace tuvo::controls
