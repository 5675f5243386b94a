/*
 * Drives the playback panel the way its child controls and the playback side do, then checks what
 * comes out. Button and slider notifications go in through the panel's window handle, and state
 * reports go in through its setters. The results are read from the widgets and from the call
 * strings the fakes record, such as "Seek(time,code)". The panel needs its window first, then its
 * ports and its playback link, which the fixture's SetUp does in that order. Export tests build on
 * the position last given to SetPlayTime, so the order of those calls matters.
 */
#include "viewer/panels/play_ope_dlg.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "viewer/panels/panel_util.h"
#include "viewer/panels/tests/panel_fixture.h"
#include "viewer/panels/tests/panel_fakes.h"
#include "viewer/panels/tests/panel_test_support.h"

namespace tuvo::viewer {
namespace {

using test::PressNotify;

// Fixes the day to 2026-12-01 so that only the time of day varies; the expected strings below
// contain this date.
DateTimeValue At(int h, int m, int s) {
  DateTimeValue t;
  t.Set(2026, 12, 1, h, m, s);
  return t;
}

// The fakes and the host outlive the panel that points to them: base members and play are
// destroyed after panel, because destruction runs in reverse order of declaration.
class PlayOpeTest : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_TRUE(panel.Create(&host, desk::Rect::FromSize(660, 50, 364, 660), CVPlayOpeDlg::kDialogId, true));
    ASSERT_EQ(panel.SetPorts(&main, &log), 0);
    // A null link is refused with -1, and the real link is still accepted afterwards.
    EXPECT_EQ(panel.SetPortLink(nullptr), -1);
    ASSERT_EQ(panel.SetPortLink(&play), 0);
    panel.SetComponentText();
    play.spanStart = At(12, 0, 0);
    play.spanEnd = At(13, 0, 0);
  }
  // Imitates the end of a drag: the thumb is placed first, because the panel reads the position
  // when the release message arrives. The message carries the slider's handle, which tells the
  // panel which slider was let go.
  void ReleaseTime(int position) {
    panel.m_SliderTime.SetPos(position);
    desk::SendMessage(panel.Handle(), kWmKColorSliderLBtnUp, static_cast<intptr_t>(panel.m_SliderTime.Handle()), 0);
  }
  test::FakePlay play;
  CVPlayOpeDlg panel;
};

TEST_F(PlayOpeTest, SpeedPositionsAndCodes) {
  const int32_t codes[] = {7, 6, 5, 1, 2, 3, 4};
  for (int p = 0; p < 7; ++p) EXPECT_EQ(CVPlayOpeDlg::GetSpeedFromPos(p), codes[p]);
  EXPECT_EQ(CVPlayOpeDlg::GetSpeedFromPos(7), 0);
  panel.SetPlayState(1, 9, 1);  // an unknown code shows x 1 at position 3
  EXPECT_EQ(panel.m_SliderSpeed.GetPos(), 3);
  EXPECT_EQ(panel.m_StcSpeed.ShownText(), "x 1");
  // Code 7 sits at position 0, the reverse of the table above, and direction -1 lights the replay
  // button instead of play.
  panel.SetPlayState(1, 7, -1);
  EXPECT_EQ(panel.m_SliderSpeed.GetPos(), 0);
  EXPECT_EQ(panel.m_BtnReplay.GetState(), 1);
  EXPECT_EQ(panel.m_BtnPlay.GetState(), 0);
  panel.m_SliderSpeed.SetPos(5);
  PressNotify(panel, panel.m_BtnPlay);
  PressNotify(panel, panel.m_BtnReplay);
  // Position 5 stands for code 3, and both directions take their speed from the same slider.
  EXPECT_EQ(play.log.calls, (std::vector<std::string>{"Play(1,3)", "Play(-1,3)"}));
  play.speedResult = -7;
  // The playback side's result comes back to the sender of the message unchanged, so -7 has to
  // survive the handler.
  EXPECT_EQ(desk::SendMessage(panel.Handle(), kWmKColorSliderLBtnUp,
                              static_cast<intptr_t>(panel.m_SliderSpeed.Handle()), 0), -7);
  EXPECT_EQ(play.log.Last(), "Speed(3)");
}

TEST_F(PlayOpeTest, TimeSliderReleaseSeeksWithTheCodeOfTheDistance) {
  panel.SetSpan(2, At(12, 0, 0), At(13, 0, 0));
  EXPECT_EQ(panel.m_BtnSpanHour.GetState(), 1);
  EXPECT_EQ(panel.m_StcSpanStart.ShownText(), "12:00");
  // Slider positions are seconds from the start of the span: 2400 s after 12:00:00 is 12:40:00.
  ReleaseTime(2400);
  EXPECT_EQ(play.log.Last(), "Seek(2026-12-01 12:40:00,7)");
  ReleaseTime(1800);
  EXPECT_EQ(play.log.Last(), "Seek(2026-12-01 12:30:00,11)");
  // In the day span the same rule holds from midnight: 36000 s is 10 hours, hence 10:00:00. The
  // fake's span start is moved to match the panel's.
  panel.SetSpan(1, At(0, 0, 0), At(23, 59, 59));
  play.spanStart = At(0, 0, 0);
  ReleaseTime(36000);
  EXPECT_EQ(play.log.Last(), "Seek(2026-12-01 10:00:00,3)");
  EXPECT_TRUE(log.Has("DROP      CVPlayOpeDlg::OnKColorSliderLBtnUp"));
  play.state = 0;  // closed: no seek
  // The number of calls is compared because the last entry would still be the earlier seek,
  // whether or not a new one was added.
  const size_t before = play.log.calls.size();
  ReleaseTime(100);
  EXPECT_EQ(play.log.calls.size(), before);
}

TEST_F(PlayOpeTest, DragHoldsThePositionReportsBack) {
  panel.SetSpan(2, At(12, 0, 0), At(13, 0, 0));
  // Ten minutes into the span puts the thumb at 600.
  panel.SetPlayTime(At(12, 10, 0), At(12, 0, 0), At(13, 0, 0));
  EXPECT_EQ(panel.m_SliderTime.GetPos(), 600);
  EXPECT_EQ(panel.m_StcDate.ShownText(), "2026/12/01");
  desk::SendMessage(panel.Handle(), kWmKColorSliderLBtnDown, static_cast<intptr_t>(panel.m_SliderTime.Handle()), 0);
  EXPECT_TRUE(panel.Dragging());
  // While the thumb is held, the time label follows it: 900 s after 12:00:00 reads 12:15:00.
  panel.m_SliderTime.SetPos(900);
  desk::SendMessage(panel.Handle(), kWmKColorSliderMouseMove, static_cast<intptr_t>(panel.m_SliderTime.Handle()), 0);
  EXPECT_EQ(panel.m_StcPlayTime.ShownText(), "12:15:00");
  panel.SetPlayTime(At(12, 11, 0), At(12, 0, 0), At(13, 0, 0));  // ignored while dragging
  EXPECT_EQ(panel.m_SliderTime.GetPos(), 900);
  // A report with a default-constructed span start must not move the held thumb either.
  panel.SetPlayTime(At(12, 11, 0), DateTimeValue{}, At(13, 0, 0));
  EXPECT_EQ(panel.m_SliderTime.GetPos(), 900);
}

// Walks the export states: 2 with one point set, 3 with both set, 4 while an export reports
// progress. The position from SetPlayTime becomes the point when IN or OUT is pressed.
TEST_F(PlayOpeTest, ExportPointsWhilePausedWithMinimumAndMaximum) {
  panel.EnableExpt(1);
  panel.SetPlayState(1, 1, 1);  // playing: IN stays disabled
  panel.SetExptState(1, 1);
  EXPECT_FALSE(panel.m_BtnIn.IsEnabled());
  panel.SetPlayState(2, 1, 1);
  EXPECT_TRUE(panel.m_BtnIn.IsEnabled());
  EXPECT_FALSE(panel.m_BtnOut.IsEnabled());

  panel.SetPlayTime(At(12, 0, 0), At(12, 0, 0), At(13, 0, 0));
  PressNotify(panel, panel.m_BtnIn);
  EXPECT_EQ(panel.ExportState(), 2);
  EXPECT_EQ(panel.m_StcIn.ShownText(), "2026/12/01 12:00:00");
  panel.SetPlayTime(At(12, 0, 5), At(12, 0, 0), At(13, 0, 0));
  PressNotify(panel, panel.m_BtnOut);  // 5 s: stretched to the 10 s minimum
  EXPECT_EQ(test::Str(panel.OutTime()), "2026-12-01 12:00:10");
  EXPECT_EQ(panel.ExportState(), 3);
  EXPECT_TRUE(panel.m_BtnAVI.IsEnabled());
  PressNotify(panel, panel.m_BtnAVI);
  EXPECT_EQ(play.log.Last(), "Export(2026-12-01 12:00:00,2026-12-01 12:00:10)");

  // The limit is in minutes. A refused OUT is cleared and the state falls from 3 back to 2, while
  // IN stays at 12:00:00 for the presses that follow.
  main.exportMax = 30;
  panel.SetPlayTime(At(12, 40, 0), At(12, 0, 0), At(13, 0, 0));
  PressNotify(panel, panel.m_BtnOut);  // 40 minutes: too long
  EXPECT_TRUE(panel.OutTime().IsNull());
  EXPECT_EQ(panel.m_StcOut.ShownText(), "-----");
  EXPECT_EQ(panel.ExportState(), 2);
  EXPECT_EQ(main.messages.back(), "0|/string/viewer/app/operate/export/upper|0|0");
  main.exportMax = 5;  // counts as 10 minutes
  // Exactly 10 minutes after IN is accepted, so the limit itself is still allowed.
  panel.SetPlayTime(At(12, 10, 0), At(12, 0, 0), At(13, 0, 0));
  PressNotify(panel, panel.m_BtnOut);
  EXPECT_EQ(panel.ExportState(), 3);
  main.exportMax = 90;  // counts as 60 minutes
  // 61 minutes after IN is one more than the 60 that 90 is cut to, so the same message appears
  // again.
  panel.SetPlayTime(At(13, 1, 0), At(12, 0, 0), At(13, 0, 0));
  PressNotify(panel, panel.m_BtnOut);
  EXPECT_EQ(main.messages.back(), "0|/string/viewer/app/operate/export/upper|0|0");
  panel.SetPlayTime(At(11, 0, 0), At(11, 0, 0), At(13, 0, 0));
  PressNotify(panel, panel.m_BtnOut);  // before IN
  EXPECT_EQ(main.messages.back(), "0|/string/viewer/app/operate/export/lower|0|0");

  panel.SetExptProgress(40);
  EXPECT_EQ(panel.ExportState(), 4);
  EXPECT_TRUE(panel.m_BtnAviCancel.IsVisible());
  EXPECT_FALSE(panel.m_BtnAVI.IsVisible());
  EXPECT_EQ(panel.m_Progress.GetPos(), 40);
  // Progress above 100 leaves the bar at its last value.
  panel.SetExptProgress(140);  // ignored
  EXPECT_EQ(panel.m_Progress.GetPos(), 40);
  EXPECT_FALSE(desk::test::SaveScreenshot(panel.Snapshot(), "panel-playback").empty());
}

// The points may be set in either order: OUT alone also gives state 2, and an IN four minutes
// before it completes the pair.
TEST_F(PlayOpeTest, OutFirstKeepsTheOutPoint) {
  panel.EnableExpt(1);
  panel.SetPlayState(2, 1, 1);
  panel.SetPlayTime(At(12, 5, 0), At(12, 0, 0), At(13, 0, 0));
  PressNotify(panel, panel.m_BtnOut);
  EXPECT_EQ(panel.ExportState(), 2);
  EXPECT_EQ(test::Str(panel.OutTime()), "2026-12-01 12:05:00");
  panel.SetPlayTime(At(12, 1, 0), At(12, 0, 0), At(13, 0, 0));
  PressNotify(panel, panel.m_BtnIn);
  EXPECT_EQ(panel.ExportState(), 3);
  EXPECT_EQ(test::Str(panel.InTime()), "2026-12-01 12:01:00");
}

TEST_F(PlayOpeTest, OpeningAtAKeypadTimeNeverPassesThePresentLessForty) {
  ClockOverride clock;
  Clock::SetManual(true);  // the present stands still
  DateTimeValue now = NowLocal();
  // An hour ahead is cut back to the present less 40 s, which the expected string below spells
  // out. The clock must stand still, or the present could move between the press and the
  // comparison.
  main.keypadTime = AddSeconds(now, 3600);  // later than the present
  PressNotify(panel, panel.m_BtnSelTimeOpen);
  EXPECT_EQ(main.keypadCalls.back(), "2|null");
  const std::string opened = play.log.Last();
  EXPECT_EQ(opened.rfind("Open(", 0), 0u);
  EXPECT_EQ(main.log.Last(), "UpdateWindows(1)");
  EXPECT_EQ(opened, "Open(" + test::Str(AddSeconds(now, -40)) + ",0)");
  main.keypadTime.Set(2026, 1, 1, 8, 0, 0);
  PressNotify(panel, panel.m_BtnSelTimeOpen);  // the last entry is proposed
  EXPECT_NE(main.keypadCalls.back(), "2|null");
  // With this result the keypad's entry is not used: nothing is opened, though the keypad was
  // still offered the time accepted before.
  main.keypadResult = 2;
  const size_t before = play.log.calls.size();
  PressNotify(panel, panel.m_BtnSelTimeOpen);
  EXPECT_EQ(play.log.calls.size(), before);
  EXPECT_EQ(main.keypadCalls.back(), "2|2026-01-01 08:00:00");
}

// The keypad stays open while the operator types: its "now" (the present
// less 40 s when pressed) is later than the present was when the keypad
// opened, and playback opens at it, not at that older present.
TEST_F(PlayOpeTest, OpeningAtTheKeypadsNowKeepsTheSecondsThatPassedWhileItWasOpen) {
  ClockOverride clock;
  Clock::SetManual(true);
  // With 61000 ms of typing the keypad's time is 21 s later than the present at opening. A limit
  // taken at opening, less 40 s, would cut 61 s from it.
  for (const int64_t typingMs : {400, 2500, 61000}) {
    // The lambda refers to typingMs by reference, so it may only run during the press in the same
    // pass of the loop.
    main.whileKeypad = [&] {
      Clock::Advance(typingMs);
      main.keypadTime = AddSeconds(NowLocal(), -40);
    };
    PressNotify(panel, panel.m_BtnSelTimeOpen);
    EXPECT_EQ(play.log.Last(), "Open(" + test::Str(main.keypadTime) + ",0)") << typingMs;
  }
}

// The reported position lies 600 s ahead of the clock, where nothing can have been recorded yet,
// and the panel answers by pausing playback. Channel 0 shows as dashes.
TEST_F(PlayOpeTest, APositionPastThePresentPauses) {
  const DateTimeValue future = AddSeconds(NowLocal(), 600);
  panel.SetPlayTime(future, AddSeconds(future, -60), future);
  EXPECT_EQ(play.log.Last(), "Pause");
  panel.SetMtCh(0);
  EXPECT_EQ(panel.m_StcCam.ShownText(), "-----");
  panel.SetMtCh(12);
  EXPECT_EQ(panel.m_StcCam.ShownText(), "12");
}

}  // namespace
}  // namespace tuvo::viewer
