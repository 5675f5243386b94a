// Screenshots of the skinned viewer for a person to look at: the main window
// in every view mode and layout, and the dialogs over it, in Japanese and in
// English, with the pictures the build made. The dialogs are separate
// windows; each picture shows them where the screen would.
#include <gtest/gtest.h>

#include <QPainter>
#include <set>

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "viewer/panels/panels.h"
#include "viewer/tests/started_viewer.h"
#include "viewer/tests/viewer_texts.h"

namespace tuvo::viewer {
namespace {

class SkinScreensTest : public test::StartedViewerOf<testing::TestWithParam<const char*>> {
 protected:
  void SetUp() override {
    lang_ = GetParam();
    services_.settings = lang_ + ",Orvane Plant 1,4,/tmp,/tmp,30,300,10,100,10,0,0,,0,,";
    services_.texts = test::ViewerTexts(lang_);
    StartWith(16);
  }
  // The screen: the main window (or black before it), the given dialogs
  // over it at their places.
  void Shot(const std::string& name, std::vector<desk::Window*> over = {}, bool main = true) {
    dlg_->UpdateNow();
    desk::DesktopApp::PumpPending();
    QImage screen(1024, 768, QImage::Format_RGB32);
    screen.fill(Qt::black);
    QPainter p(&screen);
    if (main) p.drawImage(0, 0, dlg_->Snapshot());
    for (desk::Window* w : over) p.drawImage(w->WindowRect().left, w->WindowRect().top, w->Snapshot());
    p.end();
    EXPECT_FALSE(desk::test::SaveScreenshot(screen, "skin-" + name + "-" + lang_).empty());
  }
  stAlarmData Alarm(int n) {
    stAlarmData a;
    a.strDateTime = "2026/12/19 10:0" + std::to_string(n) + ":15";
    a.CameraName = "Cam " + std::to_string(n);
    a.PositionName = "Gate";
    a.AlarmString = n % 2 ? "Motion" : "Door";
    a.LiveNode = "[0]/unit[" + std::to_string(n) + "]/ch[0]";
    return a;
  }

  std::string lang_;
};

TEST_P(SkinScreensTest, LiveViewInEachLayoutWithEmergencyRecording) {
  for (int layout = 1; layout <= 6; ++layout) {
    ASSERT_EQ(dlg_->ChangeViewMode(0, layout, ""), 0);
    Shot("live-" + std::to_string(layout));
  }
  dlg_->ChangeViewMode(0, 2, "");
  dlg_->ChangeSelectMtCh(2);
  dlg_->Panels()->rec.SetRecState(0);
  dlg_->Panels()->rec.SetRecTime(1, 4 * 60 + 5);
  dlg_->InputSystemAlarm(Alarm(2));
  Shot("emergency-recording");
}

TEST_P(SkinScreensTest, CameraControlWithTheEventList) {
  dlg_->ChangeViewMode(1, 1, "");
  for (int n = 1; n <= 6; ++n) dlg_->Panels()->eventList.AddAlarm(Alarm(n));
  Shot("camera-control");
}

TEST_P(SkinScreensTest, PlaybackWithBothSlidersAndTheSearchDialog) {
  dlg_->ChangeViewMode(2, 1, "");
  DateTimeValue at;
  at.Set(2026, 12, 19, 9, 40, 30);
  dlg_->PlayMng().OpenPlayStream(at, 0);
  CVPlayOpeDlg& ope = dlg_->Panels()->playOpe;
  DateTimeValue start, end;
  dlg_->PlayMng().GetPlaySpan(start, end);
  ope.SetPlayTime(at, start, end);
  ope.SetPlayState(2, 2, 1);
  Shot("playback");
  CVEventSearchDlg& search = dlg_->Panels()->eventSearch;
  search.SetWindowRect(0, 0, 400, 359);
  search.SetSearchCondition(2, 1, 2, 1, DateTimeValue{});
  ASSERT_TRUE(search.CreateModeless(dlg_.get(), desk::Rect::FromSize(0, 0, 400, 359)));
  Shot("event-search", {&search});
  search.Destroy();
}

TEST_P(SkinScreensTest, ErrorListAndMessage) {
  for (int n = 1; n <= 4; ++n) {
    stErrorData e;
    e.nCode = -100 - n;
    e.strLevel = "ERROR";
    e.strDateTime = "2026/12/19 10:1" + std::to_string(n) + ":00";
    e.strErrorText = "Camera " + std::to_string(n) + " does not answer";
    e.strPointName = "[0]/unit[" + std::to_string(n) + "]";
    e.strServiceName = "tuvo.com.kd-109";
    dlg_->InputSystemError(e);
  }
  dlg_->ShowErrorDlg();
  Shot("error-list", {&dlg_->Panels()->errors});
  dlg_->Panels()->errors.Show(false);
  dlg_->ShowMessage(2, "/string/viewer/app/operate/rec/stop", 1, 0);
  Shot("message", {&dlg_->Panels()->message});
}

TEST_P(SkinScreensTest, LoginWithTheKeypad) {
  MaralPanels& p = *dlg_->Panels();
  // The login of these tests is a stand-in; the dialog is linked as the
  // start-up links it.
  ASSERT_EQ(p.password.SetPtrIni(dlg_.get(), nullptr), 0);
  ASSERT_EQ(p.password.SetPtrLink(&dlg_->InfoMng()), 0);
  p.password.SetAccountNameSource([] { return std::string("nobody"); });
  ASSERT_TRUE(p.password.CreateModeless(nullptr, desk::Rect::FromSize(0, 0, 580, 450)));
  Shot("login", {&p.password}, false);
  p.keyboard.SetWindowRect(0, 0, 440, 454);
  p.keyboard.SetInput(3, 0, "", DateTimeValue{});
  ASSERT_TRUE(p.keyboard.CreateModeless(nullptr, desk::Rect::FromSize(0, 0, 440, 454)));
  Shot("login-keypad", {&p.password, &p.keyboard}, false);
  p.keyboard.Destroy();
  p.password.Destroy();
}

// The main window asks for its background of each mode; with the panels'
// own pictures every id asked for is in the skin folder.
TEST_P(SkinScreensTest, EveryModeFindsItsBackgroundAtTheScreenSize) {
  for (int mode : {1, 2, 0}) {
    ASSERT_EQ(dlg_->ChangeViewMode(mode, 1, ""), 0);
    (void)dlg_->Snapshot();
  }
  const std::set<int> asked = desk::Bitmaps::AskedFor();
  for (int id : {683, 685, 686}) {
    EXPECT_TRUE(asked.count(id)) << id;
    EXPECT_EQ(desk::Bitmaps::Get(id).size(), QSize(1024, 768)) << id;
  }
  for (int id : asked) EXPECT_TRUE(desk::Bitmaps::Has(id)) << "asked for " << id;
}

INSTANTIATE_TEST_SUITE_P(Languages, SkinScreensTest, testing::Values("JPN", "ENG"));

}  // namespace
}  // namespace tuvo::viewer
