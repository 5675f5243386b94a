#include <gtest/gtest.h>

#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "controls/qelview/qel_view_ctrl.h"
#include "viewer/controls/qel_view_ocx.h"
#include "viewer/managers/cam_ctrl_mng_wnd.h"
#include "viewer/managers/play_mng_wnd.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/panels/panels.h"
#include "viewer/skin/skin_messages.h"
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

// --- the live-view manager against the real view control ---

class LiveViewTest : public ManagersTest {
 protected:
  controls::CQelViewCtrl& View() {
    auto* view = dynamic_cast<controls::CQelViewCtrl*>(dlg_->ViewOcx()->Control());
    EXPECT_NE(view, nullptr);
    return *view;
  }
  // The live node each cell's session was given (empty: none).
  std::string CellNode(int32_t cell) { return View().SessionParam(cell).node[1]; }
  void Click(int32_t cell) {
    std::vector<desk::DispValue> values = {int32_t{10}, int32_t{10}, cell, int32_t{0}, int32_t{0},
                                           int32_t{0},  int32_t{0},  int32_t{0}};
    ASSERT_TRUE(dlg_->ViewMng().Sinks().Deliver(kQelViewId, 1, values));
  }
  int32_t Layout() {
    int32_t mode = 0, layout = 0;
    dlg_->InfoMng().GetViewMode(mode, layout);
    return layout;
  }
  static std::string Node(int32_t camera) { return "[0]/unit[" + std::to_string(camera) + "]/ch[0]"; }
};

// Page p of a layout shows consecutive cameras from its first; a number
// without a camera gets no session. The large cell shows the selected one.
TEST_F(LiveViewTest, PagesShowConsecutiveCamerasAndTheLargeCellTheSelectedOne) {
  Start("16");
  ASSERT_EQ(dlg_->ChangePage(0, 2, 1), 0);
  for (int32_t cell = 1; cell <= 16; ++cell) {
    const int32_t camera = 16 + cell;  // 17 has no camera text, 21 on are not registered
    EXPECT_EQ(CellNode(cell), camera == 17 || camera > 20 ? std::string() : Node(camera)) << cell;
  }
  dlg_.reset();
  Start("12");
  dlg_->ChangeSelectMtCh(5);
  ASSERT_EQ(dlg_->ChangePage(0, 2, 1), 0);
  for (int32_t cell = 1; cell <= 12; ++cell)
    EXPECT_EQ(CellNode(cell), 12 + cell == 17 || 12 + cell > 20 ? std::string() : Node(12 + cell)) << cell;
  EXPECT_EQ(CellNode(16), Node(5));
}

TEST_F(LiveViewTest, APageOutOfRangeChangesNothingAndTheEndsKeepTheirPage) {
  Start("4");  // 20 cameras: pages 1 to 5
  int32_t shown = -1;
  EXPECT_EQ(dlg_->ViewMng().SetLivePage(0, 2, 0, 99, shown), 0);
  int32_t page = 0, last = 0, first = 0;
  dlg_->InfoMng().GetPage(page, last, first);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(last, 5);
  const auto records = services_.CallsOf("event", 18);
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const test::Call& c) {
    return c.Text(4) == "nDirectPageNo=99" || c.Text(3).find("nDirectPageNo=99") != std::string::npos;
  }));
  EXPECT_EQ(dlg_->ViewMng().SetLivePage(0, 2, 2, 0, shown), 0);  // previous on the first page
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(dlg_->ViewMng().SetLivePage(0, 2, 4, 0, shown), 0);  // the last page
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(dlg_->ViewMng().SetLivePage(0, 2, 3, 0, shown), 0);  // next on the last page
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(CellNode(1), "");  // camera 17 has no text
  EXPECT_EQ(CellNode(2), Node(18));
}

// A first click selects a camera, a second on the selected one opens it in
// the single view, a click there goes back to the layout it came from.
TEST_F(LiveViewTest, ClicksSelectOpenTheSingleViewAndGoBack) {
  Start("9");
  Click(2);
  EXPECT_EQ(dlg_->InfoMng().GetSelMtCh(), 2);
  EXPECT_EQ(Layout(), 3);
  Click(2);
  EXPECT_EQ(Layout(), 1);
  EXPECT_EQ(CellNode(1), Node(2));
  Click(1);
  EXPECT_EQ(Layout(), 3);
  Click(5);
  EXPECT_EQ(dlg_->InfoMng().GetSelMtCh(), 5);
  EXPECT_EQ(Layout(), 3);
  // Outside live mode a click does nothing.
  dlg_->ChangeViewMode(2, 0, "");
  Click(1);
  EXPECT_EQ(dlg_->InfoMng().GetSelMtCh(), 5);
}

// With one cell a page is one camera: the page keys move the selection with
// it (next, previous, last, top), and the cell shows the selected camera.
TEST_F(LiveViewTest, PageKeysInTheSingleViewSelectThePagesCamera) {
  Start("4");  // 20 cameras
  dlg_->ChangeViewMode(0, 1, "");
  ASSERT_EQ(Layout(), 1);
  const struct {
    int32_t kind;
    int32_t camera;
  } presses[] = {{3, 2}, {3, 3}, {2, 2}, {4, 20}, {2, 19}, {1, 1}};
  for (const auto& p : presses) {
    ASSERT_EQ(dlg_->ChangePage(p.kind, 0, 1), 0) << p.kind;
    EXPECT_EQ(dlg_->InfoMng().GetSelMtCh(), p.camera) << p.kind;
    EXPECT_EQ(CellNode(1), Node(p.camera)) << p.kind;
  }
}

// The single view asks 30 pictures a second; a camera that gives at most 3
// is asked for 3.
TEST_F(LiveViewTest, TheRateIsLoweredToTheCamerasMaximum) {
  services_.cameras[0] = "1,Slow,[0]/unit[1]/ch[0],3,,,,,KD-110,0,0,,,5,";
  Start("1");
  auto* cell = View().ShownCell(1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(View().RequestedRate(*cell), 3);
  dlg_->ChangeSelectMtCh(2);
  dlg_->ViewMng().ChangeLiveStream(2);
  EXPECT_EQ(View().RequestedRate(*cell), 30);
}

// --- the event manager ---

std::string SearchRow(int n, int camera, const char* time) {
  return std::to_string(n) + ",[0]/unit[" + std::to_string(camera) + "]/ch[0],[0]/unit[" + std::to_string(camera) +
         "]/ch[0],Cam " + std::to_string(camera) + ",,Door,0,0,0,10,5," + time + ",";
}

// Idle, searching, finished for 5 s, idle again: a search asked for while
// one runs or has just finished does nothing.
TEST_F(ManagersTest, TheAlarmSearchRunsThroughItsStates) {
  Start("4");
  dlg_->ChangeSelectMtCh(2);
  dlg_->ChangeViewMode(2, 0, "");
  MaralPanels& p = *dlg_->Panels();
  CMEventMngWnd& events = dlg_->EventMng();
  services_.calls.clear();
  EXPECT_EQ(events.StartSearch(), 0);
  auto searches = services_.CallsOf("event", 11);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].Text(2), "tuvo.database.sorn[0]");
  EXPECT_EQ(searches[0].Text(3), "[0]/unit[2]/ch[0]");  // the selected camera
  EXPECT_EQ(searches[0].Text(5), "");                    // no lower limit
  EXPECT_EQ(searches[0].Text(6).size(), 17u);            // now
  EXPECT_EQ(searches[0].Long(7), 100);                   // searchCount
  EXPECT_EQ(p.eventList.m_BtnSearchCancel.IsVisible(), true);
  EXPECT_EQ(events.StartSearch(), 0);  // searching: nothing
  EXPECT_EQ(services_.CallsOf("event", 11).size(), 1u);

  services_.searchRows = {SearchRow(1, 2, "20261217120000000"), SearchRow(2, 2, "20261217110000000")};
  services_.event->Raise(4, {int32_t{2}});
  desk::DesktopApp::PumpPending();
  EXPECT_EQ(p.eventList.m_ListAlarmSearch.GetItemCount(), 2);
  EXPECT_EQ(p.eventList.m_ListAlarmSearch.GetItemText(0, 2), "Cam 2");
  EXPECT_EQ(services_.CallsOf("event", 13).size(), 1u);  // the control's rows discarded
  EXPECT_EQ(events.StartSearch(), 0);                     // finished: still nothing
  EXPECT_EQ(services_.CallsOf("event", 11).size(), 1u);
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(5000));
  EXPECT_EQ(events.StartSearch(), 0);
  EXPECT_EQ(services_.CallsOf("event", 11).size(), 2u);
  EXPECT_EQ(p.eventList.m_ListAlarmSearch.GetItemCount(), 0);  // emptied for the new search

  // A failed read shows the search-result error and ends the search.
  services_.texts["/string/viewer/app/error/search/result"] = "The search failed.";
  services_.event->Raise(4, {int32_t{-1}});
  desk::DesktopApp::PumpPending();
  EXPECT_TRUE(p.message.IsVisible());
  p.message.ShowDialog(false);
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(5000));
  // Cancel: stops the control's search and ends in the finished state.
  EXPECT_EQ(events.StartSearch(), 0);
  services_.calls.clear();
  EXPECT_EQ(events.CancelSearch(), 0);
  EXPECT_EQ(services_.CallsOf("event", 13).size(), 1u);
  EXPECT_EQ(events.StartSearch(), 0);
  EXPECT_TRUE(services_.CallsOf("event", 11).empty());
  Clock::Reset();
}

// The list button switches camera list and alarm list in camera control,
// camera list and search results in playback; an alarm's row jumps to its
// camera live or recorded.
TEST_F(ManagersTest, ListModesAndJumpsFromAnAlarm) {
  Start("4");
  MaralPanels& p = *dlg_->Panels();
  CMEventMngWnd& events = dlg_->EventMng();
  dlg_->ChangeSelectMtCh(1);
  dlg_->ChangeViewMode(1, 0, "");
  EXPECT_EQ(p.eventList.CurrentListId(), p.eventList.m_ListCam.Id());
  events.ChangeCamList();
  EXPECT_EQ(p.eventList.CurrentListId(), p.eventList.m_ListAlarm.Id());
  events.ChangeCamList();
  EXPECT_EQ(p.eventList.CurrentListId(), p.eventList.m_ListCam.Id());

  stAlarmData alarm;
  alarm.Clear();
  alarm.LiveNode = "[0]/unit[3]/ch[0]";
  alarm.AlarmString = "Door";
  alarm.strDateTime = "2026/12/17 12:34:56";
  events.ChangeLiveStream(alarm);
  int32_t mode = 0, layout = 0;
  dlg_->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(dlg_->InfoMng().GetSelMtCh(), 3);

  // The alarm-playback button of the search results, in playback mode.
  dlg_->ChangeViewMode(2, 0, "");
  alarm.LiveNode = "[0]/unit[2]/ch[0]";
  events.ChangePlayStream(alarm);
  dlg_->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(dlg_->InfoMng().GetSelMtCh(), 2);
  DateTimeValue start, end;
  dlg_->PlayMng().GetPlaySpan(start, end);
  EXPECT_EQ(start.Digits14(), "20261217120000");  // playback opened at the alarm's hour
  EXPECT_EQ(p.eventList.CurrentListId(), p.eventList.m_ListCam.Id());
  events.ChangeCamList();
  EXPECT_EQ(p.eventList.CurrentListId(), p.eventList.m_ListAlarmSearch.Id());
  EXPECT_FALSE(p.eventList.m_BtnCamChange.IsEnabled());

  // A node of no camera changes nothing.
  alarm.LiveNode = "[0]/unit[99]/ch[0]";
  events.ChangeLiveStream(alarm);
  dlg_->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(dlg_->InfoMng().GetSelMtCh(), 2);
}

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
  EXPECT_EQ(dlg_->RecMng().StopRec(), 0);
  EXPECT_EQ(services_.CallsOf("camctrl", 7).size(), 1u);
  EXPECT_EQ(dlg_->RecMng().StopRec(), 0);  // nothing started since: no control call
  EXPECT_EQ(services_.CallsOf("camctrl", 7).size(), 1u);
}

// Every camera on screen is announced as an emergency recording, also one
// the recorder does not record: it answers "000000" for it, and the
// countdown's next tick ends that camera's recording while the others go on.
TEST_F(ManagersTest, EmergencyRecordingOfACameraTheRecorderDoesNotRecord) {
  services_.notRecorded = {"tuvo.rec[0]/[0]/unit[3]/ch[0]"};
  Start("4");
  services_.calls.clear();
  dlg_->RecMng().StartRec();
  std::vector<std::string> announced;
  for (const auto& e : services_.CallsOf("event", 17)) announced.push_back(e.Text(2));
  EXPECT_EQ(announced, (std::vector<std::string>{"Cam 1", "Cam 2", "Cam 3", "Cam 4"}));
  MaralPanels& p = *dlg_->Panels();
  EXPECT_EQ(p.errors.m_ListError.GetItemCount(), 0);
  EXPECT_EQ(dlg_->RecMng().RecordingOf(3), 1);
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(1000));  // the countdown's tick
  EXPECT_EQ(dlg_->RecMng().RecordingOf(3), 0);
  EXPECT_EQ(dlg_->RecMng().RecordingOf(4), 1);
  EXPECT_EQ(dlg_->RecMng().StopRec(), 0);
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

// With two outputs the buttons name them (values 0 and 1 to the control);
// one output has one button, which switches it on and off in turn, per
// camera.
TEST_F(ManagersTest, AlarmOutputsSwitchOnAndOff) {
  struct Case {
    const char* list;
    std::vector<int> presses;  // 1: the first button, 2: the second
    std::vector<int32_t> sent;
  };
  const Case cases[] = {
      {"KD-110,Box,alarmOut2,", {2, 1, 2}, {1, 0, 1}},
      {"KD-110,Box,alarmOut1,", {1, 1, 1, 2}, {1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const bool two = std::string(c.list).find("alarmOut2") != std::string::npos;
    services_.camTypes["KD-110"] = c.list;
    Start("4");
    dlg_->ChangeViewMode(1, 0, "");
    services_.calls.clear();
    MaralPanels& p = *dlg_->Panels();
    EXPECT_EQ(p.camCtrl.m_BtnAlarmOutCh2.IsVisible(), two);
    for (int press : c.presses) {
      desk::Window& button = press == 1 ? static_cast<desk::Window&>(p.camCtrl.m_BtnAlarmOutCh1)
                                        : static_cast<desk::Window&>(p.camCtrl.m_BtnAlarmOutCh2);
      if (button.IsVisible()) {
        desk::SendMessage(p.camCtrl.Handle(), kWmKColorBtnLBtnDown, static_cast<intptr_t>(button.Handle()), 0);
      } else {
        EXPECT_EQ(dlg_->CamCtrlMng().AlarmOut(press), 0);  // no such output: nothing sent
      }
    }
    std::vector<int32_t> sent;
    for (const auto& call : services_.CallsOf("camctrl", 46)) sent.push_back(call.Long(0));
    EXPECT_EQ(sent, c.sent);
    if (!two) {
      // Another camera's single output starts switched off.
      dlg_->ChangeSelectMtCh(2);
      services_.calls.clear();
      dlg_->CamCtrlMng().AlarmOut(1);
      ASSERT_EQ(services_.CallsOf("camctrl", 46).size(), 1u);
      EXPECT_EQ(services_.CallsOf("camctrl", 46)[0].Long(0), 1);
    }
    dlg_.reset();
  }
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
