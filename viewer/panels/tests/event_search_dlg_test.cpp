/*
 * Checks the event search dialog: the condition it is given, the condition it hands back and where
 * it places itself. A condition is four numbers (kind, place, range, mode) and a time, set before
 * the dialog opens and read back with GetSearchCondition, even after it has closed. The time comes
 * from the keypad, which FakeEvent answers with a prepared result.
 */
#include "viewer/panels/event_search_dlg.h"

#include <gtest/gtest.h>

#include "viewer/panels/tests/panel_fixture.h"
#include "viewer/panels/tests/panel_fakes.h"
#include "viewer/panels/tests/panel_test_support.h"

namespace tuvo::viewer {
namespace {

using test::PressNotify;

class EventSearchTest : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Ports, link and rectangle are set while no window exists yet. Each test sets its condition
    // first and then calls Open.
    ASSERT_EQ(search.SetPorts(&main, &log), 0);
    EXPECT_EQ(search.SetPortLink(nullptr), -1);
    ASSERT_EQ(search.SetPortLink(&event), 0);
    search.SetWindowRect(0, 0, 400, 359);
  }
  // A failed ASSERT here only leaves this helper; the calling test carries on.
  void Open() { ASSERT_TRUE(search.CreateModeless(&host, desk::Rect::FromSize(0, 0, 400, 359))); }
  test::FakeEvent event;
  CVEventSearchDlg search;
};

TEST_F(EventSearchTest, DefaultConditionAndPlacement) {
  search.SetSearchCondition(0, 0, 0, 3, DateTimeValue{});  // out of range: the defaults
  Open();
  int32_t kind, place, range, mode;
  DateTimeValue t;
  search.GetSearchCondition(kind, place, range, mode, t);
  // The values 0, 0, 0 and 3 are all replaced, giving 2, 2, 1 and 1. The four lit buttons below
  // match these numbers.
  EXPECT_EQ(std::vector<int32_t>({kind, place, range, mode}), std::vector<int32_t>({2, 2, 1, 1}));
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ(search.m_BtnKindAlarm.GetState(), 1);
  EXPECT_EQ(search.m_BtnPlaceCamera.GetState(), 1);
  EXPECT_EQ(search.m_BtnRangeAll.GetState(), 1);
  EXPECT_EQ(search.m_BtnDtNow.GetState(), 1);
  EXPECT_EQ(search.m_StcDateTime.ShownText(), "_____");
  EXPECT_FALSE(search.m_BtnKindAll.IsVisible());
  EXPECT_FALSE(search.m_BtnKindErr.IsVisible());
  const desk::Rect m = host.WindowRect();
  // The dialog is centred on a point 512 right of and 384 below the host's corner, so its left
  // edge lies at 312 and its top at 205 from there.
  EXPECT_EQ(search.WindowRect(), desk::Rect::FromSize(m.left + 512 - 200, m.top + 384 - 179, 400, 358));
  EXPECT_FALSE(desk::test::SaveScreenshot(search.Snapshot(), "dialog-event-search").empty());
}

TEST_F(EventSearchTest, ChosenDateTimeFromTheKeypad) {
  DateTimeValue invalid;
  // 30 February can be set but is not a valid time. The dialog keeps mode 2 and drops the time,
  // which is why the keypad is later offered null.
  invalid.Set(2024, 2, 30, 0, 0, 0);
  search.SetSearchCondition(3, 1, 2, 2, invalid);
  Open();
  EXPECT_FALSE(search.m_BtnPlaceAll.IsEnabled());  // kind 3: the camera buttons are off
  PressNotify(search, search.m_BtnKindAlarm);
  EXPECT_TRUE(search.m_BtnPlaceAll.IsEnabled());

  // For result 2 the fake returns before it writes a time, so what the dialog holds must stay as
  // it was.
  event.keypadResult = 2;  // cancelled: mode 2 kept, display as before
  PressNotify(search, search.m_BtnDtSel);
  int32_t kind, place, range, mode;
  DateTimeValue t;
  search.GetSearchCondition(kind, place, range, mode, t);
  EXPECT_EQ(mode, 2);
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ(search.m_StcDateTime.ShownText(), "_____");
  EXPECT_EQ(event.keypadCalls.back(), "2|null");

  event.keypadResult = 1;
  event.keypadTime.Set(2026, 1, 2, 3, 4, 5);
  PressNotify(search, search.m_BtnDtSel);
  EXPECT_EQ(search.m_StcDateTime.ShownText(), "2026/01/02  03:04:05");
  PressNotify(search, search.m_BtnRangeHour);
  PressNotify(search, search.m_BtnInput);  // acts on the press
  EXPECT_EQ(search.Outcome(), 1);
  EXPECT_TRUE(log.Has("CLICK     CVEventSearchDlg::OnOK"));
  search.GetSearchCondition(kind, place, range, mode, t);
  // Kind 2 comes from the alarm button and range 3 from the hour button, while place 1 and mode 2
  // are still those set before opening.
  EXPECT_EQ(std::vector<int32_t>({kind, place, range, mode}), std::vector<int32_t>({2, 1, 3, 2}));
  EXPECT_EQ(test::Str(t), "2026-01-02 03:04:05");
}

}  // namespace
}  // namespace tuvo::viewer
