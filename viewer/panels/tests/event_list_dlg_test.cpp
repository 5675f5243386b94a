/*
 * Runs the event list panel as a real window and checks its three lists, its buttons and its
 * counter. Buttons are driven by notifications, and the effect is read either from the lists or
 * from the FakeEvent log, which receives the requests the panel sends out. The fixture creates the
 * window first, then connects the ports and the event link, and loads the texts last. The final
 * test switches the shared clock to manual, so the fixture resets it after each test.
 */
#include "viewer/panels/event_list_dlg.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/desktop/window_registry.h"
#include "viewer/panels/tests/panel_fixture.h"
#include "viewer/panels/tests/panel_fakes.h"
#include "viewer/panels/tests/panel_test_support.h"

namespace tuvo::viewer {
namespace {

using test::PressNotify;

class EventListTest : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_TRUE(list.Create(&host, desk::Rect::FromSize(0, 530, 650, 230), CVEventListDlg::kDialogId, true));
    ASSERT_EQ(list.SetPorts(&main, &log), 0);
    // A null link is refused with -1, and the refusal must not stop the valid link on the next
    // line from being accepted.
    EXPECT_EQ(list.SetPortLink(nullptr), -1);
    ASSERT_EQ(list.SetPortLink(&event), 0);
    list.SetComponentText();
  }
  void TearDown() override { Clock::Reset(); }
  static stAlarmData Alarm(int i) {
    stAlarmData a;
    a.strDateTime = "2026/12/17 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i % 60);
    a.CameraName = "Cam" + std::to_string(i);
    a.AlarmString = "Door";
    a.Pan = i;
    a.LiveNode = "[0]/unit[1]/ch[" + std::to_string(i) + "]";
    return a;
  }
  // Declared before the list so that it is destroyed after it; the panel was given its address.
  test::FakeEvent event;
  CVEventListDlg list;
};

TEST_F(EventListTest, AlarmRowsAreNumberedFromTheTopAndCappedAtAThousand) {
  // Each new alarm goes in at row 0 and the numbering runs on past the cap. After 1001 alarms row
  // 0 is number 1001 and row 999 is number 2.
  for (int i = 1; i <= 1001; ++i) list.AddAlarm(Alarm(i));
  CKColorList& alarms = list.List(CVEventListDlg::kAlarmList);
  EXPECT_EQ(alarms.GetItemCount(), 1000);
  EXPECT_EQ(alarms.GetItemText(0, 0), "1001");
  EXPECT_EQ(alarms.GetItemText(999, 0), "2");  // the row numbered 1 fell off
  EXPECT_EQ(alarms.GetItemText(0, 2), "Cam1001");
  EXPECT_EQ(alarms.GetItemText(0, 6), "1001");  // Pan
  EXPECT_EQ(alarms.GetItemText(0, 12), "[0]/unit[1]/ch[1001]");
  EXPECT_EQ(alarms.GetItemText(0, 5), "");
}

TEST_F(EventListTest, SearchResultsAppendAndTheCounterShowsNothingSelected) {
  list.SetListMode(2, 0, 2, 0);
  EXPECT_EQ(list.CurrentListId(), CVEventListDlg::kSearchList);
  EXPECT_FALSE(list.m_BtnCamChange.IsEnabled());
  for (int i = 1; i <= 5; ++i) list.AddSearchResult(Alarm(i));
  // The selection is made on purpose before another result arrives: the sixth result goes to the
  // end, as row 5, and the counter then reads 0/6 instead of keeping the selected row.
  list.List(CVEventListDlg::kSearchList).Select(2);
  list.AddSearchResult(Alarm(6));
  EXPECT_EQ(list.List(CVEventListDlg::kSearchList).GetItemText(5, 0), "6");
  EXPECT_EQ(list.CounterText(), "0/6");
  // Clearing also restarts the numbering, so the result added next is number 1 and not 7.
  list.ClearList(1);
  list.AddSearchResult(Alarm(7));
  EXPECT_EQ(list.List(CVEventListDlg::kSearchList).GetItemText(0, 0), "1");
}

TEST_F(EventListTest, SearchButtonsFollowTheStateOnlyOnTheSearchList) {
  struct Case {
    int state;
    bool sel, search, play, cancel;
  } cases[] = {{0, true, true, true, false}, {1, false, false, false, true}, {2, false, false, true, false}};
  list.SetListMode(2, 0, 2, 0);
  for (const Case& c : cases) {
    list.SetViewMode(1, c.state);
    EXPECT_EQ(list.m_BtnSearchSel.IsEnabled(), c.sel) << c.state;
    EXPECT_EQ(list.m_BtnSearch.IsEnabled(), c.search) << c.state;
    EXPECT_EQ(list.m_BtnPlay.IsEnabled(), c.play) << c.state;
    EXPECT_EQ(list.m_BtnSearchCancel.IsEnabled(), c.cancel) << c.state;
  }
  list.SetListMode(2, 0, 1, 0);  // the camera list: all four off
  // State 0 enabled the search button in the loop above; here it stays off, so the list shown
  // takes precedence over the state.
  list.SetViewMode(1, 0);
  EXPECT_FALSE(list.m_BtnSearch.IsEnabled());
  EXPECT_FALSE(list.m_BtnSearchCancel.IsEnabled());
}

TEST_F(EventListTest, CameraListSelectsTheChannelAndCameraChangeFollowsTheViewMode) {
  list.AddCamList(0, "Gate", "[0]/unit[1]/ch[1]");
  // A first argument of -1 gives a row with an empty number cell, but the row still counts in the
  // total.
  list.AddCamList(-1, "Spare", "");
  list.AddCamList(2, "Yard", "[0]/unit[1]/ch[3]");
  EXPECT_EQ(list.List(CVEventListDlg::kCamList).GetItemText(1, 0), "");
  // SetUp has already loaded the texts without this key, so the caption can only change through a
  // lookup made after this line.
  main.texts["/string/viewer/app/component/CVEventListDlg/m_BtnCamList2"] = "Alarms";
  // The last argument, 3, is the channel to select. It finds row index 2, which the counter shows
  // counted from one as 3/3.
  list.SetListMode(1, 1, 0, 3);
  EXPECT_EQ(list.m_BtnCamList.Caption(), "Alarms");
  EXPECT_EQ(list.List(CVEventListDlg::kCamList).GetSelected(), 2);
  EXPECT_EQ(list.CounterText(), "3/3");
  // The last argument is the view mode, and it decides what the camera change button asks for: 0
  // sends the channel number, 1 sends the whole record with its live node.
  list.SetWndSize(0, 530, 650, 760, 0);
  PressNotify(list, list.m_BtnCamChange);
  EXPECT_EQ(event.log.Last(), "ChangeMtCh(3)");
  list.SetWndSize(0, 530, 650, 760, 1);
  PressNotify(list, list.m_BtnCamChange);
  EXPECT_EQ(event.log.Last(), "ChangeLiveStream([0]/unit[1]/ch[3])");
  // The row was added with 2 and is handed over as number 3, one higher.
  EXPECT_EQ(event.rows.back().nNo, 3);
  EXPECT_TRUE(log.Has("CLICK     CVEventListDlg::m_BtnCamChange"));

  list.SetListMode(1, 2, 0, 0);  // the alarm list, nothing selected
  PressNotify(list, list.m_BtnCamChange);
  PressNotify(list, list.m_BtnPlay);
  // The two calls are the ones from the camera change presses above; without a selected row
  // neither button adds a third.
  EXPECT_EQ(event.log.calls.size(), 2u);  // only the log lines
}

TEST_F(EventListTest, NavigationAndAutoRepeatOnTheClockSeam) {
  list.SetListMode(1, 2, 0, 0);
  for (int i = 1; i <= 300; ++i) list.AddAlarm(Alarm(i));
  CKColorList& alarms = list.List(CVEventListDlg::kAlarmList);
  PressNotify(list, list.m_BtnDown);  // no row selected: nothing moves
  // A press on up or down also starts the auto-repeat, so it is paired with a release to end it.
  test::ReleaseNotify(list, list.m_BtnDown);
  EXPECT_EQ(alarms.GetSelected(), -1);
  alarms.Select(0);
  PressNotify(list, list.m_BtnUp);  // on the first row up stays
  test::ReleaseNotify(list, list.m_BtnUp);
  EXPECT_EQ(alarms.GetSelected(), 0);
  PressNotify(list, list.m_BtnLast);
  EXPECT_EQ(alarms.GetSelected(), 299);
  // The counter shows the row's own number, not its position. New alarms go on top, so the last of
  // the 300 rows holds number 1.
  EXPECT_EQ(list.CounterText(), "1/300");
  PressNotify(list, list.m_BtnTop);
  EXPECT_EQ(alarms.GetSelected(), 0);

  // With the clock held still the repeat timer can't fire by itself, and only the ticks delivered
  // by hand below move the selection.
  Clock::SetManual(true);
  PressNotify(list, list.m_BtnDown);  // one step at once
  EXPECT_EQ(alarms.GetSelected(), 1);
  auto tick = [&] { desk::DeliverTimer(list.Handle(), CVEventListDlg::kTimerRepeat); };
  for (int i = 0; i < 9; ++i) tick();
  EXPECT_EQ(alarms.GetSelected(), 1);  // nothing before the tenth tick
  tick();
  EXPECT_EQ(alarms.GetSelected(), 2);
  // After the tenth tick each further tick moves one row, so 30 ticks lead from row 2 to row 32.
  for (int i = 0; i < 30; ++i) tick();
  EXPECT_EQ(alarms.GetSelected(), 32);
  // The window timer itself runs on the framework clock.
  Clock::Advance(500);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return alarms.GetSelected() > 32; }));
  test::ReleaseNotify(list, list.m_BtnDown);
  const int stopped = alarms.GetSelected();
  // Time enough for many repeats passes after the release; an unchanged selection shows that the
  // release ended the repeat.
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(500));
  EXPECT_EQ(alarms.GetSelected(), stopped);
  EXPECT_FALSE(desk::test::SaveScreenshot(list.Snapshot(), "panel-event-list").empty());
}

}  // namespace
}  // namespace tuvo::viewer
