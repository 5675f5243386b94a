// The panels of the main window's live side: layout, page, title bar,
// emergency recording and volume.
#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "viewer/panels/layout_dlg.h"
#include "viewer/panels/page_dlg.h"
#include "viewer/panels/rec_dlg.h"
#include "viewer/panels/tests/panel_fixture.h"
#include "viewer/panels/tests/panel_fakes.h"
#include "viewer/panels/tests/panel_test_support.h"
#include "viewer/panels/title_dlg.h"
#include "viewer/panels/volume_dlg.h"

namespace tuvo::viewer {
namespace {

using test::PressNotify;

// Adds nothing to the shared fixture; it gives these tests their own suite name and TitleTest a
// base.
class MainPanelsTest : public test::PanelTest {};

TEST_F(MainPanelsTest, LayoutButtonsAskForLiveModeAndShowTheCurrentLayout) {
  CVLayoutDlg layout;
  ASSERT_TRUE(layout.Create(&host, desk::Rect::FromSize(150, 700, 660, 45), CVLayoutDlg::kDialogId, true));
  // A null main dialog is refused with -1, and the panel can still be connected afterwards.
  EXPECT_EQ(layout.SetPorts(nullptr, &log), -1);
  ASSERT_EQ(layout.SetPorts(&main, &log), 0);
  // Indexed by layout number minus one. The numbers don't follow the names: layout 5 is m_BtnLay5
  // and layout 6 is m_BtnLay12.
  const char* members[] = {"m_BtnLay1", "m_BtnLay4", "m_BtnLay9", "m_BtnLay16", "m_BtnLay5", "m_BtnLay12"};
  for (int l = 1; l <= 6; ++l) {
    PressNotify(layout, layout.Button(l));
    // The node is empty for a layout change, so the recorded line ends in a comma and a bracket.
    EXPECT_EQ(main.log.Last(), "ChangeViewMode(0," + std::to_string(l) + ",)");
    EXPECT_TRUE(log.Has(std::string("CLICK     CVLayoutDlg::") + members[l - 1]));
  }
  layout.SetViewMode(3);
  PressNotify(layout, layout.Button(3));  // the layout already shown still asks
  EXPECT_EQ(main.log.Count("ChangeViewMode(0,3,)"), 2);
  for (int l = 1; l <= 6; ++l) EXPECT_EQ(layout.Button(l).GetState(), l == 3 ? 1 : 0);
  // 9 is outside the layouts 1 to 6, so no button may stay lit, including the one lit before.
  layout.SetViewMode(9);
  for (int l = 1; l <= 6; ++l) EXPECT_EQ(layout.Button(l).GetState(), 0);
  desk::SendMessage(layout.Handle(), kWmKColorBtnLBtnDown, 0, 0);  // no button: nothing
  // Six calls from the first loop and one from the repeated press; the message with a zero handle
  // adds none.
  EXPECT_EQ(main.log.calls.size(), 7u);
  EXPECT_FALSE(desk::test::SaveScreenshot(layout.Snapshot(), "panel-layout").empty());
}

TEST_F(MainPanelsTest, PageButtonsFollowPageAndSequenceState) {
  CVPageDlg page;
  ASSERT_TRUE(page.Create(&host, desk::Rect::FromSize(0, 100, 120, 430), CVPageDlg::kDialogId, true));
  ASSERT_EQ(page.SetPorts(&main, &log), 0);
  // Only this one text exists. For other keys the fake returns the fallback it is passed, which
  // shows up as the underscores on the auto button.
  main.texts["/string/viewer/app/component/CVPageDlg/m_BtnTop"] = "Top";
  page.SetComponentText();
  EXPECT_EQ(page.m_BtnTop.Caption(), "Top");
  EXPECT_EQ(page.m_BtnAuto.Caption(), "_____");  // a missing text

  struct Case {
    int page, count, first;
    bool back, forward;
  } cases[] = {{1, 4, 1, false, true}, {1, 1, 1, false, false}, {4, 4, 1, true, false}, {2, 4, 1, true, true}};
  for (const Case& c : cases) {
    page.SetState(c.page, c.count, c.first);
    EXPECT_EQ(page.m_BtnTop.IsEnabled(), c.back);
    EXPECT_EQ(page.m_BtnPrev.IsEnabled(), c.back);
    EXPECT_EQ(page.m_BtnNext.IsEnabled(), c.forward);
    EXPECT_EQ(page.m_BtnLast.IsEnabled(), c.forward);
  }
  page.SetState(1, 1, 1);
  EXPECT_EQ(page.m_StcPage.ShownText(), "1 / 1");

  // The first argument asks for auto in both calls; the second one decides whether the button is
  // available and lit.
  page.SetAutoState(1, 5);
  EXPECT_FALSE(page.m_BtnAuto.IsEnabled());
  EXPECT_EQ(page.m_BtnAuto.GetState(), 0);
  page.SetAutoState(1, 2);
  EXPECT_TRUE(page.m_BtnAuto.IsEnabled());
  EXPECT_EQ(page.m_BtnAuto.GetState(), 1);

  // Channel 0 stands for no camera and is shown as dashes.
  page.SetMtCh(0);
  EXPECT_EQ(page.m_StcCam.ShownText(), "-----");
  page.SetMtCh(12);
  EXPECT_EQ(page.m_StcCam.ShownText(), "12");

  PressNotify(page, page.m_BtnTop);
  PressNotify(page, page.m_BtnPrev);
  PressNotify(page, page.m_BtnNext);
  PressNotify(page, page.m_BtnLast);
  PressNotify(page, page.m_BtnAuto);
  // The whole log is compared, which also proves that the state changes above asked nothing of the
  // main dialog. The first argument runs from 1 to 4 for top, previous, next and last, the page is
  // left at 0, and the final 1 marks a request by the user.
  EXPECT_EQ(main.log.calls, (std::vector<std::string>{"ChangePage(1,0,1)", "ChangePage(2,0,1)", "ChangePage(3,0,1)",
                                                      "ChangePage(4,0,1)", "ChangePageAuto"}));
  EXPECT_TRUE(log.Has("CLICK     CVPageDlg::m_BtnAuto"));
  EXPECT_FALSE(desk::test::SaveScreenshot(page.Snapshot(), "panel-page").empty());
}

class TitleTest : public MainPanelsTest {
 protected:
  void SetUp() override {
    MainPanelsTest::SetUp();
    ASSERT_TRUE(title.Create(&host, desk::Rect::FromSize(0, 0, 1024, 50), CVTitleDlg::kDialogId, true));
    ASSERT_EQ(title.SetPorts(&main, &log), 0);
    // The alarm display, the blinking and the delayed camera change then run on test time and move
    // only through Pass.
    Clock::SetManual(true);
  }
  // Gives the clock back, since a manual clock would otherwise carry over into tests that run
  // later.
  void TearDown() override { Clock::Reset(); }
  // Moves the clock and lets the due window timers run.
  void Pass(int64_t ms) { ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(ms)); }
  stAlarmData Alarm(const std::string& camera, const std::string& node) {
    stAlarmData a;
    a.strDateTime = "2026/12/17 10:00:00";
    a.CameraName = camera;
    a.AlarmString = "Door";
    a.LiveNode = node;
    return a;
  }
  CVTitleDlg title;
};

TEST_F(TitleTest, ModeButtonsNeedAChannelAndTheRight) {
  EXPECT_EQ(title.m_BtnAlarm.Caption(), "Orvane Security System");
  // The arguments are the mode, the channel and the rights for camera and playback. With channel 0
  // both buttons stay off although both rights are given.
  title.SetViewMode(0, 0, 1, 1);
  EXPECT_FALSE(title.m_BtnCamera.IsEnabled());
  EXPECT_FALSE(title.m_BtnPlay.IsEnabled());
  EXPECT_EQ(title.m_BtnNormal.GetState(), 1);
  // Now there is a channel but no playback right, so only the camera button comes on.
  title.SetViewMode(0, 3, 1, 0);
  EXPECT_TRUE(title.m_BtnCamera.IsEnabled());
  EXPECT_FALSE(title.m_BtnPlay.IsEnabled());
  PressNotify(title, title.m_BtnCamera);
  EXPECT_EQ(main.log.Last(), "ChangeViewMode(1,1,)");
  PressNotify(title, title.m_BtnPlay);  // no playback right: logged, nothing more
  EXPECT_TRUE(log.Has("CLICK     CVTitleDlg::m_BtnPlay"));
  // The one call is from the camera button.
  EXPECT_EQ(main.log.calls.size(), 1u);
  title.SetViewMode(1, 3, 0, 1);  // without the camera right: the toggle is off and disabled
  EXPECT_FALSE(title.m_BtnAlarmPriority.IsEnabled());
  PressNotify(title, title.m_BtnAlarmPriority);
  EXPECT_EQ(title.m_BtnAlarmPriority.GetState(), 0);
}

TEST_F(TitleTest, AlarmShowsForThirtySecondsAfterTheLatestAlarm) {
  title.SetTitle("Plant A");
  title.SetAlarm(Alarm("Gate", "[0]/unit[1]/ch[1]"));
  // The caption joins the time, the camera and the alarm text with spaces.
  EXPECT_EQ(title.m_BtnAlarm.Caption(), "2026/12/17 10:00:00 Gate Door");
  EXPECT_EQ(title.m_BtnAlarm.GetState(), 2);
  EXPECT_TRUE(title.m_BtnAlarm.IsEnabled());
  Pass(1000);
  EXPECT_EQ(title.m_BtnAlarm.BlinkPhase(), 0);
  Pass(19000);
  title.SetAlarm(Alarm("Yard", "[0]/unit[1]/ch[2]"));  // 20 s later: the 30 s start again
  // This is 40 s after the first alarm but only 20 s after the second, so the display must still
  // be there. The next 10 s complete the 30 s.
  Pass(20000);
  EXPECT_TRUE(title.AlarmShown());
  EXPECT_EQ(title.m_BtnAlarm.Caption(), "2026/12/17 10:00:00 Yard Door");
  Pass(10000);
  EXPECT_FALSE(title.AlarmShown());
  EXPECT_EQ(title.m_BtnAlarm.Caption(), "Plant A");  // the title last set, not the literal
  EXPECT_FALSE(title.m_BtnAlarm.IsEnabled());
  EXPECT_EQ(title.m_BtnAlarm.GetState(), 0);
}

TEST_F(TitleTest, AlarmPriorityShowsTheAlarmCameraOnceAfterHalfASecond) {
  // Gives a channel and the camera right, without which the priority toggle can't be switched on.
  title.SetViewMode(0, 1, 1, 1);
  PressNotify(title, title.m_BtnAlarmPriority);
  EXPECT_EQ(title.m_BtnAlarmPriority.GetState(), 1);
  title.SetAlarm(Alarm("Gate", "[0]/unit[1]/ch[1]"));
  // The waits lie on either side of the half second: 400 ms is too early, and 600 ms in total is
  // enough.
  Pass(400);
  EXPECT_EQ(main.log.Count("ChangeViewMode(1,1,[0]/unit[1]/ch[1])"), 0);
  Pass(200);
  // The extra two seconds would reveal a timer that keeps firing; the count must remain 1.
  Pass(2000);
  EXPECT_EQ(main.log.Count("ChangeViewMode(1,1,[0]/unit[1]/ch[1])"), 1);
  PressNotify(title, title.m_BtnAlarm);  // the alarm button leads there too
  EXPECT_EQ(main.log.Count("ChangeViewMode(1,1,[0]/unit[1]/ch[1])"), 2);
}

TEST_F(TitleTest, ErrorBlinksUntilTheListIsShownAndCloseQuits) {
  title.SetError();
  Pass(1000);
  EXPECT_EQ(title.m_BtnError.BlinkPhase(), 0);
  // Opening the error list is also what ends the blinking and sets the button back to state 0.
  PressNotify(title, title.m_BtnError);
  EXPECT_EQ(main.log.Last(), "ShowErrorDlg");
  EXPECT_FALSE(title.ErrorBlinking());
  EXPECT_EQ(title.m_BtnError.GetState(), 0);
  PressNotify(title, title.m_BtnInfo);
  EXPECT_EQ(main.log.Last(), "ChangeInfoMode");
  PressNotify(title, title.m_BtnMin);
  EXPECT_EQ(main.log.Last(), "MinimizeWindow");
  // Closing arrives as a window command and not as a button notification, so the message is sent
  // directly.
  desk::SendMessage(title.Handle(), kWmCommand, 3, 0);
  EXPECT_EQ(main.log.Last(), "QuitApp");
  EXPECT_FALSE(desk::test::SaveScreenshot(title.Snapshot(), "panel-title").empty());
}

TEST_F(MainPanelsTest, RecordingPanelShowsTimeLeftAndAsksBeforeStopping) {
  CVRecDlg rec;
  test::FakeRec manager;
  ASSERT_TRUE(rec.Create(&host, desk::Rect::FromSize(900, 100, 120, 200), CVRecDlg::kDialogId, true));
  ASSERT_EQ(rec.SetPorts(&main, &log), 0);
  EXPECT_EQ(rec.SetPortLink(nullptr), -1);
  ASSERT_EQ(rec.SetPortLink(&manager), 0);
  // The second argument is in seconds: 245 is shown as 04:05. The first argument lights the start
  // button.
  rec.SetRecTime(1, 4 * 60 + 5);
  EXPECT_EQ(rec.m_StcRecTime.ShownText(), "04:05");
  EXPECT_EQ(rec.m_BtnRecSelStart.GetState(), 1);
  rec.SetRecTime(0, 0);
  EXPECT_EQ(rec.m_StcRecTime.ShownText(), "-----");
  rec.SetRecState(0);
  EXPECT_TRUE(rec.m_BtnRecSelStop.IsEnabled());
  main.messageResult = 2;  // the operator declines
  PressNotify(rec, rec.m_BtnRecSelStop);
  // The question is recorded as mode, text key and two values. It must be asked even though the
  // answer is no.
  EXPECT_EQ(main.messages.back(), "0|/string/viewer/app/operate/rec/stop|1|0");
  EXPECT_EQ(manager.log.calls.size(), 0u);
  // With a yes the panel asks the main dialog to update and the manager to stop. The two logs are
  // separate, so the test fixes that both happen but not which comes first.
  main.messageResult = 1;
  PressNotify(rec, rec.m_BtnRecSelStop);
  EXPECT_EQ(main.log.Last(), "UpdateWindows(2)");
  EXPECT_EQ(manager.log.Last(), "StopRec");
  PressNotify(rec, rec.m_BtnRecSelStart);
  EXPECT_EQ(manager.log.Last(), "StartRec");
  EXPECT_TRUE(log.Has("CLICK     CVRecDlg::m_BtnRecSelStart"));

  const desk::Rect before = rec.WindowRect();
  rec.SetLayout(0, 10, 300, 70, 1);  // left 0: nothing at all
  EXPECT_EQ(rec.WindowRect(), before);
  rec.SetLayout(600, 700, 950, 760, 1);
  EXPECT_EQ(rec.m_BtnRecSelStop.WindowRect().left, 238);
  EXPECT_FALSE(desk::test::SaveScreenshot(rec.Snapshot(), "panel-rec").empty());
}

TEST_F(MainPanelsTest, VolumeIsReadOnceAndStoredOnClosing) {
  const std::string key = CVVolumeDlg::SettingsKey();
  // Values from an earlier run would hide both the default volume and the check that nothing was
  // written. This test leaves its own values behind, so they are removed at the start.
  platform::DeleteValue(key, "VOLUME");
  platform::DeleteValue(key, "MUTING");
  test::FakeView view;
  test::FakeInfo info;
  {
    auto volume = std::make_unique<CVVolumeDlg>();
    ASSERT_TRUE(volume->Create(&host, desk::Rect::FromSize(10, 700, 460, 45), CVVolumeDlg::kDialogId, true));
    ASSERT_EQ(volume->SetPorts(&main, &log), 0);
    ASSERT_EQ(volume->SetPortLink(&view, &info), 0);
    EXPECT_TRUE(volume->m_StcClock.IsVisible());
    EXPECT_FALSE(volume->m_Slider.IsVisible());
    // SetAudioState was not called on this panel, so destroying it must leave the settings without
    // a VOLUME value.
    volume->Destroy();  // never shown: nothing written
  }
  uint32_t stored = 0;
  EXPECT_FALSE(platform::GetDword(key, "VOLUME", stored).ok());

  CVVolumeDlg volume;
  ASSERT_TRUE(volume.Create(&host, desk::Rect::FromSize(10, 700, 460, 45), CVVolumeDlg::kDialogId, true));
  ASSERT_EQ(volume.SetPorts(&main, &log), 0);
  ASSERT_EQ(volume.SetPortLink(&view, &info), 0);
  // The first call reads the settings. FakeInfo has no entry, so the default 5 of 10 applies, and
  // the slider goes to 32767, half of 65535 rounded down. Volume and mute are then passed to the
  // view in that order.
  volume.SetAudioState(1, 0, 1);
  EXPECT_EQ(volume.Volume(), 5);
  EXPECT_EQ(volume.m_Slider.GetPos(), 32767);
  EXPECT_EQ(view.log.calls, (std::vector<std::string>{"SetVolume(5)", "SetMute(0)"}));
  // The changed value would give 9 if the settings were read again.
  info.registry["VOLUME"] = 9;
  volume.SetAudioState(1, 0, 1);  // no second read
  EXPECT_EQ(volume.Volume(), 5);

  PressNotify(volume, volume.m_BtnMute);
  EXPECT_EQ(volume.Muting(), 1);
  PressNotify(volume, volume.m_BtnAudioSend);
  EXPECT_EQ(volume.m_BtnAudioSend.GetState(), 1);
  PressNotify(volume, volume.m_BtnAudioSend);
  EXPECT_EQ(volume.m_BtnAudioSend.GetState(), 0);
  EXPECT_EQ(view.log.Count("StartSend"), 1);
  EXPECT_EQ(view.log.Count("StopSend"), 1);
  // A send that fails to start (no microphone) leaves the button off, and
  // the next press tries again.
  view.sendResult = 1;
  PressNotify(volume, volume.m_BtnAudioSend);
  EXPECT_EQ(volume.m_BtnAudioSend.GetState(), 0);
  PressNotify(volume, volume.m_BtnAudioSend);
  // One start that worked and two that failed. A failed start is never followed by a stop, so
  // StopSend remains at 1.
  EXPECT_EQ(view.log.Count("StartSend"), 3);
  EXPECT_EQ(view.log.Count("StopSend"), 1);

  volume.m_Slider.SetPos(1);  // one step right of the far left
  // Setting the position does not report a change; the panel takes over the volume when the
  // slider's release message arrives with its handle.
  desk::SendMessage(volume.Handle(), kWmKColorSliderLBtnUp, static_cast<intptr_t>(volume.m_Slider.Handle()), 0);
  EXPECT_EQ(volume.Volume(), 1);
  EXPECT_EQ(CVVolumeDlg::VolumeFromPos(0), 0);
  // 6553 of 65535 is just under one tenth and is rounded up to 1. Only position 0 gives volume 0,
  // and the far right gives 10.
  EXPECT_EQ(CVVolumeDlg::VolumeFromPos(6553), 1);  // rounded up: any position above 0 gives at least 1
  EXPECT_EQ(CVVolumeDlg::VolumeFromPos(65535), 10);
  EXPECT_TRUE(log.Has("DROP      CVVolumeDlg::OnKColorSliderLBtnUp"));

  info.registry["PELUM_MODE"] = 1;
  volume.SetAudioState(0, 1, 0);
  EXPECT_TRUE(volume.m_Picture.IsVisible());
  volume.SetAudioState(1, 0, 0);
  EXPECT_FALSE(desk::test::SaveScreenshot(volume.Snapshot(), "panel-volume").empty());
  // Unlike the first panel, this one has had an audio state, so destroying it writes the settings:
  // volume 1 from the slider and muting 1 from the mute press.
  volume.Destroy();
  ASSERT_TRUE(platform::GetDword(key, "VOLUME", stored).ok());
  EXPECT_EQ(stored, 1u);
  ASSERT_TRUE(platform::GetDword(key, "MUTING", stored).ok());
  EXPECT_EQ(stored, 1u);
}

}  // namespace
}  // namespace tuvo::viewer
