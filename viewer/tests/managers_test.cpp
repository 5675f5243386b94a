#include <gtest/gtest.h>

#include <algorithm>

#include "platform/desktop/tests/desktop_test_support.h"
#include "viewer/managers/cam_ctrl_mng_wnd.h"
#include "viewer/managers/play_mng_wnd.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/shell/message_box.h"
#include "viewer/skin/skin_folder.h"
#include "viewer/tests/fake_controls.h"

namespace tuvo::viewer {
namespace {

using test::FakeServices;

TEST(CamFunction, KeywordsNeedACommaOnBothSides) {
  struct Case {
    const char* list;
    std::string typeName;
    int32_t ptz, position, focus, iris, alarmOut;
    bool session;
  };
  const Case cases[] = {
      {"KD-110,Dome,pan,ptzTrigger,position,iris,alarmOut2,", "Dome", 3, 1, 0, 1, 2, true},
      {"KD-110,Fixed,pan,", "Fixed", 1, 0, 0, 0, 0, false},
      {"pan,Box,focus,", "Box", 0, 0, 1, 0, 0, true},  // a keyword in first place is not found
      {"t,T,alarmOut1,alarmOut2,", "T", 0, 0, 0, 0, 2, true},
      {"", "", 0, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    bool session = false;
    const stCamFunction f = ParseCamFunction(c.list, session);
    EXPECT_EQ(f.typeName, c.typeName) << c.list;
    EXPECT_EQ(f.ptz, c.ptz) << c.list;
    EXPECT_EQ(f.position, c.position) << c.list;
    EXPECT_EQ(f.focus, c.focus) << c.list;
    EXPECT_EQ(f.iris, c.iris) << c.list;
    EXPECT_EQ(f.alarmOut, c.alarmOut) << c.list;
    EXPECT_EQ(session, c.session) << c.list;
  }
  bool session = false;
  const std::string longName(150, 'x');
  EXPECT_EQ(ParseCamFunction("k," + longName + ",", session).typeName, std::string(100, 'x'));
}

TEST(CamFunction, CommandLinesAreSplitWithoutAShell) {
  EXPECT_EQ(SplitCommandLine("prog -a  \"two words\" x;rm"),
            (std::vector<std::string>{"prog", "-a", "two words", "x;rm"}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

TEST(PlayMng, SeekTextsSpeedsAndFileNames) {
  DateTimeValue t;
  t.Set(2006, 1, 2, 3, 4, 5);
  EXPECT_EQ(CMPlayMngWnd::SeekTimeText(t, 6), "20060102030405006");
  EXPECT_EQ(CMPlayMngWnd::SeekTimeText(t, 10), "200601020304050010");
  const std::pair<int32_t, int32_t> speeds[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, -2}, {6, -4}, {7, -8}, {0, 1}, {9, 1}};
  for (const auto& [code, value] : speeds) EXPECT_EQ(CMPlayMngWnd::GetSpeedValue(code), value) << code;
  EXPECT_EQ(CMPlayMngWnd::MakeFileName("3_Gate/North:*?\"<>|\\_"), "3_Gate_North_________");
}

class ManagersTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 20; ++n) services_.cameras.push_back(test::CameraText(n, "Cam " + std::to_string(n)));
    services_.cameras[16] = "";  // channel 17 has no camera text
    UseSkinPictures(TUVO_SKIN_FOLDER);
    test::UseFakeServices(&services_);
    SetMessageBoxHook([](const std::string&) {});
  }
  void TearDown() override { SetMessageBoxHook({}); }
  void Start(const std::string& windowCount) {
    services_.settings = "ENG,Site," + windowCount + ",/tmp,/tmp,30,300,10,100,10,0,0,,0,,";
    dlg_ = test::StartLoggedIn();
    ASSERT_TRUE(dlg_->Started()) << dlg_->FailureMessage();
  }
  std::vector<std::string> RegisteredPaths() const {
    std::vector<std::string> paths;
    for (const auto& c : services_.CallsOf("camctrl", 40)) paths.push_back(c.Text(2));
    return paths;
  }
  FakeServices services_;
  std::unique_ptr<CMaralDlg> dlg_;
};

TEST_F(ManagersTest, EmergencyRecordingOfTheCamerasOnScreen) {
  Start("9");
  ASSERT_EQ(dlg_->ChangePage(0, 2, 1), 0);  // page 2 of nine: cameras 10 to 18
  services_.calls.clear();
  dlg_->RecMng().StartRec();
  std::vector<std::string> want;
  for (int n = 10; n <= 18; ++n)
    if (n != 17) want.push_back("tuvo.rec[0]/[0]/unit[" + std::to_string(n) + "]/ch[0]");
  EXPECT_EQ(RegisteredPaths(), want);
  EXPECT_EQ(services_.CallsOf("camctrl", 41).size(), 1u);  // one RecStartRec
  const auto events = services_.CallsOf("event", 17);
  ASSERT_EQ(events.size(), want.size());
  EXPECT_EQ(events[0].Text(4), "EMG REC");
  EXPECT_EQ(events[0].Text(3), "");
  EXPECT_EQ(events[0].Long(8), 300);
  EXPECT_EQ(events[0].Long(9), 5);
  EXPECT_EQ(events[0].Text(10).size(), 17u);
  const auto registers = services_.CallsOf("camctrl", 40);
  EXPECT_EQ(registers[0].Long(3), 10);   // frame rate
  EXPECT_EQ(registers[0].Long(4), 300);  // period
  // The control answers "000000": the countdown ends every channel.
  EXPECT_EQ(dlg_->RecMng().StopRec(), 0);
  EXPECT_EQ(services_.CallsOf("camctrl", 7).size(), 1u);
  EXPECT_EQ(dlg_->RecMng().StopRec(), 0);  // nothing started since: no control call
  EXPECT_EQ(services_.CallsOf("camctrl", 7).size(), 1u);
}

TEST_F(ManagersTest, TwelveCellLayoutAlsoRecordsTheSelectedCamera) {
  Start("12");
  dlg_->ChangeSelectMtCh(15);
  services_.calls.clear();
  dlg_->RecMng().StartRec();
  const auto paths = RegisteredPaths();
  ASSERT_EQ(paths.size(), 13u);
  EXPECT_EQ(paths.back(), "tuvo.rec[0]/[0]/unit[15]/ch[0]");
}

TEST_F(ManagersTest, CameraControlAndPlaybackModes) {
  Start("4");
  services_.calls.clear();
  dlg_->ChangeViewMode(1, 0, "");
  int32_t mode = 0, layout = 0;
  dlg_->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(dlg_->InfoMng().GetSelMtCh(), 1);  // the single view selects camera 1
  dlg_->UpdateNow();
  desk::DesktopApp::PumpPending();
  EXPECT_FALSE(desk::test::SaveScreenshot(dlg_->Snapshot(), "maral_main_camctrl").empty());
  // A position the camera does not have: "no Setting" over the view.
  EXPECT_EQ(dlg_->CamCtrlMng().ChangeMtChPos(3), -1);

  services_.calls.clear();
  dlg_->ChangeViewMode(2, 0, "");
  EXPECT_EQ(services_.CallsOf("camctrl", 43).size(), 1u);  // the export session, once
  EXPECT_EQ(services_.CallsOf("camctrl", 43)[0].Text(2), "tuvo.export.avi[0]/sequencer");
  DateTimeValue at;
  at.Set(2026, 12, 17, 12, 34, 56);
  dlg_->PlayMng().OpenPlayStream(at, 0);
  DateTimeValue start, end;
  dlg_->PlayMng().GetPlaySpan(start, end);
  EXPECT_EQ(start.Digits14(), "20261217120000");
  EXPECT_EQ(end.Digits14(), "20261217130000");
  dlg_->PlayMng().ChangePlaySpanAbsolute(3);
  dlg_->PlayMng().GetPlaySpan(start, end);
  EXPECT_EQ(start.Digits14(), "20261217123000");
  EXPECT_EQ(end.Digits14(), "20261217124000");
  dlg_->PlayMng().ChangePlaySpanAbsolute(1);
  dlg_->PlayMng().GetPlaySpan(start, end);
  EXPECT_EQ(start.Digits14(), "20261217000000");
  EXPECT_EQ(end.Digits14(), "20261218000000");
  dlg_->UpdateNow();
  desk::DesktopApp::PumpPending();
  EXPECT_FALSE(desk::test::SaveScreenshot(dlg_->Snapshot(), "maral_main_playback").empty());

  // Export: the nodes of the selected camera, a second before and after.
  DateTimeValue a, b;
  a.Set(2026, 12, 17, 12, 0, 0);
  b.Set(2026, 12, 17, 12, 5, 0);
  EXPECT_EQ(dlg_->PlayMng().StartExportAVI(a, b), 0);
  const auto exports = services_.CallsOf("camctrl", 42);
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].Text(0), "[0]/unit[1]/ch[0]");
  EXPECT_EQ(exports[0].Text(1), "20261217115959000");
  EXPECT_EQ(exports[0].Text(2), "20261217120501000");
  EXPECT_EQ(exports[0].Text(4), "1_Cam 1_");
  EXPECT_EQ(dlg_->PlayMng().StartExportAVI(a, b), 0);  // one at a time
  EXPECT_EQ(services_.CallsOf("camctrl", 42).size(), 1u);
}

}  // namespace
}  // namespace tuvo::viewer
