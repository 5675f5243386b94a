#include "viewer/skin/kcolor_btn.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/desktop/dialog.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "viewer/skin/skin_messages.h"
#include "viewer/skin/tests/skin_test_support.h"

namespace tuvo::viewer {
namespace {

using test::Owner;

class SkinButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.Create(nullptr, desk::Rect::FromSize(0, 0, 300, 100), 0, true));
    ASSERT_TRUE(button.Create(&owner, desk::Rect::FromSize(10, 10, 100, 35), 1500, true));
    // disabled X, normal X+1, on X+2, blink X+3, pressed X+4
    for (int i = 0; i < 5; ++i) test::PutPicture(688 + i, 100, 35, QColor(40 * i, 90, 200 - 30 * i));
    button.SetBitmaps(689, 690, 692, 688, 691);
  }
  test::FastClock fast;
  Owner owner;
  CKColorBtn button;
};

TEST_F(SkinButtonTest, StateFollowsTypeAndForcedDisable) {
  struct Case {
    int type, forced, requested, expected;
  } cases[] = {
      {0, 0, 1, 1}, {0, 0, 2, 0}, {2, 0, 2, 0}, {1, 0, 2, 2}, {1, 0, 7, 0},
      {0, 1, 1, 0}, {1, 1, 2, 0}, {5, 0, 2, 0},  // type 5 is stored as a push button
  };
  for (const Case& c : cases) {
    button.SetForceDisable(0);
    button.SetState(0);
    button.SetType(c.type);
    button.SetForceDisable(c.forced);
    button.SetState(c.requested);
    EXPECT_EQ(button.GetState(), c.expected) << "type " << c.type << " forced " << c.forced << " asked " << c.requested;
  }
  button.SetType(5);
  EXPECT_EQ(button.GetType(), 0);
}

TEST_F(SkinButtonTest, RedrawsOnlyWhenTheRequestDiffers) {
  button.SetForceDisable(1);
  int before = button.RedrawCount();
  button.SetState(1);  // stays 0, but 1 differs from 0: redrawn
  EXPECT_EQ(button.GetState(), 0);
  EXPECT_GT(button.RedrawCount(), before);
  before = button.RedrawCount();
  button.SetState(0);
  EXPECT_EQ(button.RedrawCount(), before);
}

TEST_F(SkinButtonTest, BlinkAlternatesFacesOnlyWhileBlinking) {
  button.SetType(1);
  int before = button.RedrawCount();
  button.Blink(0);  // not blinking: nothing
  EXPECT_EQ(button.BlinkPhase(), 1);
  EXPECT_EQ(button.RedrawCount(), before);

  button.SetState(2);
  EXPECT_EQ(button.CurrentFace().bitmap, 690);  // on face, phase 1
  button.Blink(0);
  EXPECT_EQ(button.CurrentFace().bitmap, 691);  // blink face
  EXPECT_EQ(button.CurrentFace().color, desk::Rgb(220, 220, 220));
  button.SetState(0);
  button.SetState(2);  // starts again with the phase it had
  EXPECT_EQ(button.BlinkPhase(), 0);
}

TEST_F(SkinButtonTest, FacesByStateAndDisabledColour) {
  button.SetTextColorOn(300, 30, 30, 0, 0, 0);  // each part modulo 256
  EXPECT_EQ(button.CurrentFace().bitmap, 689);
  button.SetState(1);
  EXPECT_EQ(button.CurrentFace().bitmap, 690);
  EXPECT_EQ(button.CurrentFace().color, desk::Rgb(44, 30, 30));
  button.Enable(false);
  EXPECT_EQ(button.CurrentFace().bitmap, 688);
  EXPECT_EQ(button.CurrentFace().color, desk::Rgb(255, 255, 255));
}

TEST_F(SkinButtonTest, ForcedDisableSurvivesEnableAndItsReleaseKeepsTheButtonDisabled) {
  button.SetState(1);
  button.SetForceDisable(1);
  EXPECT_EQ(button.GetState(), 0);
  button.Enable(true);
  EXPECT_FALSE(button.IsEnabled());
  button.SetForceDisable(0);
  EXPECT_FALSE(button.IsEnabled());  // the owner enables it
  button.Enable(true);
  EXPECT_TRUE(button.IsEnabled());
}

TEST_F(SkinButtonTest, PressAndReleasePostToTheNotifyWindowAndTheClickReachesTheParentFirst) {
  button.SetNotify(1, &owner);
  test::Press(button);
  desk::DesktopApp::PumpPending();
  test::Release(button);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return owner.Count(kWmKColorBtnLBtnUp) == 1; }));
  ASSERT_EQ(owner.messages.size(), 3u);
  EXPECT_EQ(owner.messages[0].id, kWmKColorBtnLBtnDown);  // 1225
  EXPECT_EQ(owner.messages[0].wParam, static_cast<intptr_t>(button.Handle()));
  EXPECT_EQ(owner.messages[1].id, kWmCommand);  // the click, sent at once on release
  EXPECT_EQ(owner.messages[1].wParam, 1500);
  EXPECT_EQ(owner.messages[2].id, kWmKColorBtnLBtnUp);  // 1226, posted
  EXPECT_EQ(kWmKColorBtnLBtnDown, 1225u);
}

// A press the owner answers by disabling the button (the page panel's Last
// on the last page): the release never reaches a disabled window, and the
// button must not stay pressed, neither now nor once it is enabled again.
TEST_F(SkinButtonTest, DisabledWhilePressedShowsTheDisabledFaceAndForgetsThePress) {
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "forced disable" : "disabled");
    button.SetForceDisable(0);
    button.Enable(true);
    button.SetType(2);  // a toggle button shows its pressed face while held
    test::Press(button);
    ASSERT_EQ(button.CurrentFace().bitmap, 692);
    if (forced) button.SetForceDisable(1);
    else button.Enable(false);
    test::Release(button);
    EXPECT_EQ(button.CurrentFace().bitmap, 688);
    button.SetForceDisable(0);
    button.Enable(true);
    test::MoveTo(button, 3, 3);  // the mouse over it with no button held
    EXPECT_EQ(button.CurrentFace().bitmap, 689);
  }
}

// A modal dialog that the press opens (the playback panel's time entry
// opens the keypad) takes the input: the release goes nowhere. Closed
// again, the dialog leaves the button unpressed.
TEST_F(SkinButtonTest, AModalDialogOpenedByThePressEndsThePress) {
  button.SetType(2);
  test::Press(button);
  ASSERT_EQ(button.CurrentFace().bitmap, 692);
  desk::test::ClosesAtOnce modal;
  ASSERT_EQ(modal.DoModal(&owner, desk::Rect::FromSize(20, 20, 100, 60)), 1);
  EXPECT_EQ(button.CurrentFace().bitmap, 689);
  test::MoveTo(button, 3, 3);  // the mouse over it with no button held
  EXPECT_EQ(button.CurrentFace().bitmap, 689);
}

// Whatever ends a press without its release, the owner hears the release
// (the camera-control panel stops a focus or iris move on it), and no click
// comes of it.
TEST_F(SkinButtonTest, APressEndedWithoutItsReleaseTellsTheOwnerOfTheReleaseButClicksNothing) {
  struct Case {
    const char* what;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"disabled", [&] { button.Enable(false); }},
      {"hidden", [&] { button.Show(false); }},
      {"a modal dialog", [&] {
         desk::test::ClosesAtOnce modal;
         ASSERT_EQ(modal.DoModal(&owner, desk::Rect::FromSize(20, 20, 100, 60)), 1);
       }},
  };
  button.SetNotify(1, &owner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    button.Enable(true);
    button.Show(true);
    owner.messages.clear();
    test::Press(button);
    c.end();
    ASSERT_TRUE(desk::test::PumpUntil([&] { return owner.Count(kWmKColorBtnLBtnUp) == 1; }));
    test::Release(button);  // if it still came, it changes nothing
    desk::DesktopApp::PumpPending();
    EXPECT_EQ(owner.Count(kWmKColorBtnLBtnDown), 1);
    EXPECT_EQ(owner.Count(kWmKColorBtnLBtnUp), 1);
    EXPECT_EQ(owner.Count(kWmCommand), 0);
  }
}

TEST_F(SkinButtonTest, NotifySwitches) {
  button.SetNotify(1, nullptr);  // no window: messages off
  test::Click(button);
  button.SetNotify(0, &owner);   // a window but flag 0: nothing posted
  test::Click(button);
  desk::DesktopApp::PumpPending();
  EXPECT_EQ(owner.Count(kWmKColorBtnLBtnDown), 0);
  EXPECT_EQ(owner.Count(kWmKColorBtnLBtnUp), 0);
}

TEST_F(SkinButtonTest, ClicksQueuedDuringThePressAreDropped) {
  button.SetNotify(1, &owner);
  auto post = [&](QEvent::Type type) {
    const QPointF at(3, 3);
    QCoreApplication::postEvent(button.Widget(), new QMouseEvent(type, at, button.Widget()->mapToGlobal(at),
                                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  };
  post(QEvent::MouseButtonPress);
  post(QEvent::MouseButtonRelease);
  post(QEvent::MouseButtonDblClick);
  post(QEvent::MouseButtonRelease);
  desk::DesktopApp::PumpPending();
  desk::DesktopApp::PumpPending();
  EXPECT_EQ(owner.Count(kWmKColorBtnLBtnDown), 1);
  EXPECT_EQ(owner.Count(kWmKColorBtnLBtnUp), 1);
}

TEST_F(SkinButtonTest, BitmapSizesTheButtonAndLongCaptionsAreTrimmed) {
  test::PutPicture(689, 120, 40, QColor(60, 60, 60));
  button.SetCaption("a caption far too wide for the face of this button");
  button.SetState(1);
  button.SetState(0);
  EXPECT_EQ(button.WindowRect().Width(), 120);
  EXPECT_EQ(button.WindowRect().Height(), 40);
  EXPECT_FALSE(desk::test::SaveScreenshot(owner.Snapshot(), "skin-button-ellipsis").empty());
}

// A caption wider than the face breaks between words and stays centred:
// its text covers rows above and below the middle line; one word alone
// stays on the middle line.
TEST_F(SkinButtonTest, CaptionsWrapBetweenWords) {
  test::PutPicture(689, 100, 60, QColor(60, 60, 60));
  button.SetTextColorOff(255, 255, 255, 0, 0, 0);
  auto textRows = [&] {
    const QImage shot = button.Snapshot();
    int first = -1, last = -1;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (qGray(shot.pixel(x, y)) > 180) {
          if (first < 0) first = y;
          last = y;
        }
    return std::pair<int, int>{first, last};
  };
  button.SetCaption("Camera");
  button.SetState(1);
  button.SetState(0);
  const auto [oneTop, oneBottom] = textRows();
  ASSERT_GE(oneTop, 0);
  button.SetCaption("Camera change now");
  button.SetState(1);
  button.SetState(0);
  const auto [top, bottom] = textRows();
  EXPECT_LT(top, oneTop);
  EXPECT_GT(bottom, oneBottom);
  EXPECT_GT(bottom - top, 2 * (oneBottom - oneTop));
  EXPECT_LT(std::abs((top + bottom) - (oneTop + oneBottom)), 6) << "centred";
  EXPECT_FALSE(desk::test::SaveScreenshot(owner.Snapshot(), "skin-button-wrapped").empty());
}

}  // namespace
}  // namespace tuvo::viewer
