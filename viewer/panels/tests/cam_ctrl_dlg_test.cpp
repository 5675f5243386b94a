/*
 * Drives the camera control panel with button presses and key messages, then checks what it shows
 * and which commands reach the camera. The fixture builds the panel inside a host window and links
 * it to a fake camera that records its calls as text such as "Pos(12)", so tests compare the last
 * entry. Position digits behave in two ways: in direct mode a digit moves the camera at once,
 * while in select mode digits gather in a field until confirmed. The remaining tests cover
 * keyboard focus and how the camera's functions enable, hide and arrange the controls.
 */
#include "viewer/panels/cam_ctrl_dlg.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/desktop/key_state.h"
#include "viewer/panels/tests/panel_fixture.h"
#include "viewer/panels/tests/panel_fakes.h"
#include "viewer/panels/tests/panel_test_support.h"

namespace tuvo::viewer {
namespace {

using test::PressNotify;

class CamCtrlTest : public test::PanelTest {
 protected:
  // Each test starts in direct mode with a camera that can move, has positions and can focus, and
  // with no known position.
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_TRUE(panel.Create(&host, desk::Rect::FromSize(662, 51, 362, 590), CVCamCtrlDlg::kDialogId, true));
    ASSERT_EQ(panel.SetPorts(&main, &log), 0);
    // A null link must be refused with -1; the real one is set after it, so the panel ends up
    // connected.
    EXPECT_EQ(panel.SetPortLink(nullptr), -1);
    ASSERT_EQ(panel.SetPortLink(&cam), 0);
    panel.SetComponentText();
    CamFunctionShown f;
    f.typeName = "KP-201";
    f.ptz = f.position = f.focus = 1;
    panel.SetCamFunction(f);
    panel.SetPositionNo(-1);
    panel.SetPositionState(0);
  }
  // Sends the key message straight to the panel, so keyboard focus plays no part.
  // KeysAfterAButtonPressReachThePanel covers the way through the focus.
  void Key(int vk) { desk::SendMessage(panel.Handle(), kWmKeyDown, vk, 0); }
  void Digits(const std::string& digits) {
    // Turns a character into a button index, so the string may hold nothing but digits.
    for (char c : digits) PressNotify(panel, panel.m_BtnPos[c - '0']);
  }
  // Declared before the panel because members are destroyed in reverse order: the panel was given
  // this object's address and goes first.
  test::FakeCamCtrl cam;
  CVCamCtrlDlg panel;
};

TEST_F(CamCtrlTest, SelectModeBuildsThreeDigitsAndConfirms) {
  EXPECT_TRUE(panel.DirectMode());
  EXPECT_EQ(panel.PositionText(), "-----");
  PressNotify(panel, panel.m_BtnSelPos);
  EXPECT_FALSE(panel.DirectMode());
  EXPECT_EQ(panel.m_BtnSelPos.GetState(), 1);
  // The field takes three digits; the 4 is dropped.
  Digits("1234");
  EXPECT_EQ(panel.PositionText(), "123");
  PressNotify(panel, panel.m_BtnMove);
  EXPECT_EQ(cam.log.Last(), "Pos(123)");
  EXPECT_TRUE(log.Has("CLICK     CVCamCtrlDlg::m_BtnMove"));

  panel.SetPositionNo(12);  // a move succeeded
  panel.SetPositionState(1);
  // A position reported by the camera is not a started entry, so the 7 replaces 12 and does not
  // make "127". The same holds for "HOME" below.
  Digits("7");
  EXPECT_EQ(panel.PositionText(), "7");
  panel.SetPositionNo(0);
  EXPECT_EQ(panel.PositionText(), "HOME");
  Digits("5");
  EXPECT_EQ(panel.PositionText(), "5");
  Key(desk::kVkBack);  // the clear button
  EXPECT_EQ(panel.PositionText(), "");
  Key(desk::kVkReturn);  // confirm on an empty field: home
  EXPECT_EQ(cam.log.Last(), "Pos(0)");
  // The unknown position shows "-----", which differs from an empty field: confirming an empty
  // field goes home, confirming this sends nothing.
  panel.SetPositionNo(-1);
  // The number of calls is compared because the last entry would still read "Pos(0)" from before
  // and prove nothing.
  const size_t before = cam.log.calls.size();
  PressNotify(panel, panel.m_BtnMove);  // "-----": nothing
  EXPECT_EQ(cam.log.calls.size(), before);
  Key(desk::kVkNumpad0);  // select mode: the digit 0
  EXPECT_EQ(panel.PositionText(), "0");
}

TEST_F(CamCtrlTest, DirectModeMovesAtOnceAndKeysMapToButtons) {
  // In direct mode the pad's 0 acts as the home button, as the click entry in the log shows.
  Key(desk::kVkNumpad0);
  EXPECT_EQ(cam.log.Last(), "Pos(0)");
  EXPECT_TRUE(log.Has("CLICK     CVCamCtrlDlg::m_BtnHome"));
  Key(desk::kVkNumpad0 + 9);
  EXPECT_EQ(cam.log.Last(), "Pos(9)");
  EXPECT_TRUE(log.Has("CLICK     CVCamCtrlDlg::m_BtnPos[9]"));
  // The move to 9 does not count yet, since no position was reported back through SetPositionNo;
  // the step still starts from 0.
  PressNotify(panel, panel.m_BtnNext);  // from "-----": after 0
  EXPECT_EQ(cam.log.Last(), "Next(0,1)");
  PressNotify(panel, panel.m_BtnFocusNear);
  test::ReleaseNotify(panel, panel.m_BtnFocusNear);
  // Focusing runs while the button is held: the press starts it and the release stops it, so the
  // two calls must come in this order.
  EXPECT_EQ(cam.log.calls[cam.log.calls.size() - 2], "FocusNear");
  EXPECT_EQ(cam.log.Last(), "StopFocus");
  PressNotify(panel, panel.m_BtnTouchCtrl);
  EXPECT_EQ(cam.log.Last(), "Touch(-1)");
  PressNotify(panel, panel.m_BtnAlarmOutCh2);
  EXPECT_EQ(cam.log.Last(), "AlarmOut(2)");
  PressNotify(panel, panel.m_BtnAlarmOutCh1);
  EXPECT_EQ(cam.log.Last(), "AlarmOut(1)");
}

// A key goes where the window system sends it: to the window that has the
// keyboard focus in the main window (the main window itself when none has).
// The operator presses a position button, then keys of the numeric pad.
TEST_F(CamCtrlTest, KeysAfterAButtonPressReachThePanel) {
  test::FastClock fast;
  auto typeKey = [&](Qt::Key key) {
    // Follows the focus left behind by the button press, which is what this test is about; sending
    // to the panel directly would hide a lost key.
    QWidget* target = host.Widget()->focusWidget() != nullptr ? host.Widget()->focusWidget() : host.Widget();
    // The keypad modifier is how Qt tells a pad digit from the same digit in the top row.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeypadModifier);
    QCoreApplication::sendEvent(target, &press);
  };
  test::Press(panel.m_BtnPos[2]);
  test::Release(panel.m_BtnPos[2]);
  // The press is handled through the event loop, so the test waits for the command before it
  // types. sendEvent delivers at once, so the keys need no waiting.
  ASSERT_TRUE(desk::test::PumpUntil([&] { return cam.log.Last() == "Pos(2)"; }));
  typeKey(Qt::Key_7);
  EXPECT_EQ(cam.log.Last(), "Pos(7)");
  typeKey(Qt::Key_0);
  EXPECT_EQ(cam.log.Last(), "Pos(0)");  // home in direct mode
}

TEST_F(CamCtrlTest, FunctionsEnableShowAndHideRows) {
  EXPECT_EQ(panel.m_StcCamType.ShownText(), "KP-201");
  // Starts from a fresh value, so the functions switched on in SetUp are not carried over and
  // their buttons must become disabled.
  CamFunctionShown f;
  f.typeName = "UNKNOWN";
  f.alarmOut = 1;
  f.wiper = 1;
  f.exControl = 1;
  f.exName = "Lens &tool";
  panel.SetCamFunction(f);
  // The type name "UNKNOWN" is replaced by dashes.
  EXPECT_EQ(panel.m_StcCamType.ShownText(), "-----");
  EXPECT_FALSE(panel.m_BtnTouchCtrl.IsEnabled());
  for (CKColorBtn* b : {&panel.m_BtnPrev, &panel.m_BtnNext, &panel.m_BtnHome, &panel.m_BtnDirectPos,
                        &panel.m_BtnSelPos, &panel.m_BtnMove, &panel.m_BtnCrear}) {
    EXPECT_FALSE(b->IsEnabled());
  }
  for (auto& b : panel.m_BtnPos) EXPECT_FALSE(b.IsEnabled());
  EXPECT_FALSE(panel.m_BtnFocusNear.IsEnabled());
  EXPECT_TRUE(panel.m_StcAlarmOutSt.IsVisible());
  EXPECT_TRUE(panel.m_BtnAlarmOutCh1.IsVisible());
  // With one alarm output the row shows its first button alone.
  EXPECT_FALSE(panel.m_BtnAlarmOutCh2.IsVisible());
  EXPECT_TRUE(panel.m_BtnWiperOn.IsVisible());
  // The ampersand must appear as written and not be taken as a shortcut mark.
  EXPECT_EQ(panel.m_StcExFunctionSt.ShownText(), "Lens &tool");
  Key(desk::kVkNumpad0 + 3);  // the keys still reach the handler
  EXPECT_EQ(cam.log.Last(), "Pos(3)");
  panel.SetMtCh(0);
  EXPECT_EQ(panel.m_StcCam.ShownText(), "-----");
  EXPECT_FALSE(desk::test::SaveScreenshot(panel.Snapshot(), "panel-camera-control").empty());
}

// The rows of wiper, alarm output and external program share one place;
// a camera with several of them shows each in a row of its own.
TEST_F(CamCtrlTest, SharedFunctionRowsNeverDrawOverEachOther) {
  const struct {
    int32_t wiper, alarmOut, exControl;
    // rows counts the functions present, not their buttons: two alarm outputs still share one row,
    // so {1, 2, 1} gives 3.
    int rows;
  } cases[] = {{1, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 2}, {0, 1, 1, 2}, {1, 2, 0, 2}, {1, 2, 1, 3}};
  std::vector<desk::Window*> shared = {&panel.m_StcWiperSt,     &panel.m_BtnWiperOn,       &panel.m_BtnWiperOff,
                                       &panel.m_StcAlarmOutSt,  &panel.m_BtnAlarmOutCh1,   &panel.m_BtnAlarmOutCh2,
                                       &panel.m_StcExFunctionSt, &panel.m_BtnExFunctionOpen};
  const std::vector<desk::Window*> above = {&panel.m_StcAutoPanSt, &panel.m_BtnAutoPanOn, &panel.m_BtnAutoPanOff};
  // The same panel goes through all cases, so a row moved down for one camera must also return to
  // the top place for the next.
  for (const auto& c : cases) {
    CamFunctionShown f;
    f.typeName = "KP-205";
    f.wiper = c.wiper, f.alarmOut = c.alarmOut, f.exControl = c.exControl;
    f.exName = "Washer";
    panel.SetCamFunction(f);
    const std::string what = "wiper " + std::to_string(c.wiper) + " alarm " + std::to_string(c.alarmOut) + " ex " +
                             std::to_string(c.exControl);
    std::vector<desk::Rect> drawn;
    // A start value below any real row, so the first visible control replaces it.
    int top = 10000;
    std::set<int> rowTops;
    for (desk::Window* w : shared) {
      if (!w->IsVisible()) continue;
      const desk::Rect r = w->WindowRect();
      for (const desk::Rect& other : drawn) {
        // Edges that merely touch are allowed: a control ending at y 530 does not overlap one
        // starting at 530.
        EXPECT_FALSE(r.left < other.right && other.left < r.right && r.top < other.bottom && other.top < r.bottom)
            << what << ": two controls at y " << r.top << " and " << other.top;
      }
      for (desk::Window* a : above) EXPECT_GE(r.top, a->WindowRect().bottom) << what;
      drawn.push_back(r);
      top = std::min(top, r.top);
      // Buttons alone mark a row, since a label may have another top than the buttons beside it.
      // The set merges buttons at the same height into one row.
      if (dynamic_cast<CKColorBtn*>(w) != nullptr) rowTops.insert(r.top);
    }
    EXPECT_EQ(top, 505) << what;  // the first of them keeps the row's place
    EXPECT_EQ(static_cast<int>(rowTops.size()), c.rows) << what;
    // Two rows must fit inside the panel; for three rows this is not checked.
    if (c.rows == 2) {
      for (const desk::Rect& r : drawn) EXPECT_LE(r.bottom, panel.ClientRect().bottom) << what;
    }
    if (c.wiper == 1 && c.exControl == 1 && c.alarmOut == 0) {
      EXPECT_FALSE(desk::test::SaveScreenshot(panel.Snapshot(), "panel-camera-control-wiper-and-program").empty());
    }
  }
}

}  // namespace
}  // namespace tuvo::viewer
