// The playback manager in the whole main dialog, with a stand-in for the
// view control: the play time a play service would report is the test's,
// and every call the manager makes on the view control is recorded.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock/clock.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/panels/panels.h"
#include "viewer/shell/message_box.h"
#include "viewer/tests/fake_controls.h"

namespace tuvo::viewer {
namespace {

using test::FakeServices;

constexpr int32_t kPlyGetPlayTime = 39;
constexpr int32_t kPlyOpenPlayStream = 40;
constexpr int32_t kPlySeek = 43;
constexpr int32_t kJpgSaveJpeg = 65;
constexpr int32_t kPlyStartSessionPlay = 61;
constexpr int32_t kExptCancelExport = 38;

DateTimeValue At(int y, int mo, int d, int h, int mi, int s) {
  DateTimeValue t;
  t.Set(y, mo, d, h, mi, s);
  return t;
}

class PlayMngTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 4; ++n) services_.cameras.push_back(test::CameraText(n, "Cam " + std::to_string(n)));
    services_.cameras[2] = test::CameraText(3, "Gate/North");
    services_.texts["/string/viewer/app/operate/export/finish"] = "Export finished";
    test::UseFakeServicesAndView(&services_);
    SetMessageBoxHook([](const std::string&) {});
    dlg_ = std::make_unique<CMaralDlg>();
    MaralEnvironment env;
    env.sleepMsBetweenEventAttempts = 0;
    dlg_->SetEnvironment(env);
    CMaralDlg* raw = dlg_.get();
    dlg_->SetLogin([raw] { return raw->InfoMng().ConfPassword("operator", "pw", false) == 0 ? 1 : 2; });
    dlg_->CreateModeless(nullptr, desk::Rect{0, 0, 1024, 768});
    ASSERT_TRUE(dlg_->Started()) << dlg_->FailureMessage();
    dlg_->ChangeSelectMtCh(3);
    dlg_->ChangeViewMode(2, 0, "");
  }
  void TearDown() override {
    dlg_.reset();
    SetMessageBoxHook({});
    Clock::Reset();
  }
  CMPlayMngWnd& Play() { return dlg_->PlayMng(); }
  std::string Span() {
    DateTimeValue start, end;
    Play().GetPlaySpan(start, end);
    return start.Digits14() + "-" + end.Digits14();
  }

  FakeServices services_;
  std::unique_ptr<CMaralDlg> dlg_;
};

TEST_F(PlayMngTest, OpensTheSelectedCameraAndFollowsThePositionAcrossTheSpan) {
  services_.calls.clear();
  Play().OpenPlayStream(At(2026, 12, 17, 12, 34, 56), 0);
  const auto sessions = services_.CallsOf("view", kPlyStartSessionPlay);
  ASSERT_EQ(sessions.size(), 1u);  // AUDIO_MODE 0: video only
  EXPECT_EQ(sessions[0].Long(0), 1);
  EXPECT_EQ(sessions[0].Long(1), 5);
  EXPECT_EQ(sessions[0].Text(4), "tuvo.play[0]/[0]/unit[3]/ch[0]");
  const auto opens = services_.CallsOf("view", kPlyOpenPlayStream);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].Long(0), 30);
  EXPECT_EQ(opens[0].Text(1), "20261217123456000");
  EXPECT_EQ(Span(), "20261217120000-20261217130000");

  // Every 500 ms the position is read; inside the span nothing moves.
  services_.playTime = "20261217125959000";
  services_.calls.clear();
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(500));
  EXPECT_EQ(services_.CallsOf("view", kPlyGetPlayTime).size(), 1u);
  EXPECT_EQ(Span(), "20261217120000-20261217130000");
  // Past the end the span follows by one span, without a seek.
  services_.playTime = "20261217130001000";
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(500));
  EXPECT_EQ(Span(), "20261217130000-20261217140000");
  // Before the start (reverse play) it goes back the same way.
  services_.playTime = "20261217125900000";
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(500));
  EXPECT_EQ(Span(), "20261217120000-20261217130000");
  EXPECT_TRUE(services_.CallsOf("view", kPlySeek).empty());
  // A text shorter than 14 characters leaves the position.
  services_.playTime = "2026121712";
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(500));
  EXPECT_EQ(Span(), "20261217120000-20261217130000");

  // Closed, the poll stops.
  Play().ClosePlayStream();
  services_.calls.clear();
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(2000));
  EXPECT_TRUE(services_.CallsOf("view", kPlyGetPlayTime).empty());
  stPlayState state;
  Play().GetPlayState(state);
  EXPECT_EQ(state.state, 0);
}

// A seek goes at the latest to 40 s before the present; the next day span
// seeks to the same time a day later with code 1.
TEST_F(PlayMngTest, SeeksStayFortySecondsBehindThePresent) {
  Play().OpenPlayStream(At(2026, 12, 10, 10, 0, 0), 0);
  Play().Pause();
  Play().ChangePlaySpanAbsolute(1);
  services_.calls.clear();
  Play().SlidePlaySpan(1, 1);
  auto seeks = services_.CallsOf("view", kPlySeek);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0].Text(0), "20261211100000001");
  EXPECT_EQ(Span(), "20261211000000-20261212000000");

  services_.calls.clear();
  const std::time_t before = std::time(nullptr);
  DateTimeValue future = At(2099, 1, 1, 0, 0, 0);
  Play().Seek(future, 3);
  seeks = services_.CallsOf("view", kPlySeek);
  ASSERT_EQ(seeks.size(), 1u);
  const std::string text = seeks[0].Text(0);
  ASSERT_EQ(text.size(), 17u);
  EXPECT_EQ(text.substr(14), "003");
  std::tm sent{};
  sent.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  sent.tm_mon = std::stoi(text.substr(4, 2)) - 1;
  sent.tm_mday = std::stoi(text.substr(6, 2));
  sent.tm_hour = std::stoi(text.substr(8, 2));
  sent.tm_min = std::stoi(text.substr(10, 2));
  sent.tm_sec = std::stoi(text.substr(12, 2));
  sent.tm_isdst = -1;
  // Local time, as the manager's present is; a few seconds of slack for a
  // slow machine, none for a seek into the future.
  const double behind = std::difftime(before, std::mktime(&sent));
  EXPECT_GE(behind, 35.0) << text;
  EXPECT_LE(behind, 45.0) << text;

  // Closed: nothing is sent.
  Play().ClosePlayStream();
  services_.calls.clear();
  Play().Seek(At(2026, 12, 10, 10, 0, 0), 0);
  EXPECT_TRUE(services_.CallsOf("view", kPlySeek).empty());
}

TEST_F(PlayMngTest, ExportProgressEndsOnceAndACancelSilencesIt) {
  MaralPanels& p = *dlg_->Panels();
  Play().OpenPlayStream(At(2026, 12, 17, 12, 0, 0), 0);
  ASSERT_EQ(Play().StartExportAVI(At(2026, 12, 17, 12, 0, 0), At(2026, 12, 17, 12, 5, 0)), 0);
  EXPECT_EQ(p.playOpe.ExportState(), 4);
  Play().SetExptProgress(50);
  EXPECT_EQ(p.playOpe.m_Progress.GetPos(), 50);
  Play().SetExptProgress(-3);  // ignored by the panel, the export still runs
  EXPECT_EQ(p.playOpe.m_Progress.GetPos(), 50);
  EXPECT_FALSE(p.message.IsVisible());
  Play().SetExptProgress(100);
  EXPECT_TRUE(p.message.IsVisible());
  EXPECT_EQ(p.playOpe.ExportState(), 1);
  p.message.ShowDialog(false);
  Play().SetExptProgress(100);  // no export runs: nothing
  EXPECT_FALSE(p.message.IsVisible());

  ASSERT_EQ(Play().StartExportAVI(At(2026, 12, 17, 12, 0, 0), At(2026, 12, 17, 12, 5, 0)), 0);
  services_.calls.clear();
  EXPECT_EQ(Play().CancelExportAVI(), 0);
  EXPECT_EQ(services_.CallsOf("camctrl", kExptCancelExport).size(), 1u);
  EXPECT_EQ(p.playOpe.ExportState(), 1);
  Play().SetExptProgress(50);
  EXPECT_EQ(p.playOpe.m_Progress.GetPos(), 0);
  Play().SetExptProgress(100);
  EXPECT_FALSE(p.message.IsVisible());
}

// Only the paused picture is saved, named after the camera (made safe for a
// file name) and the picture's date-time with "_" after the date.
TEST_F(PlayMngTest, StillPicturesOfThePausedPicture) {
  services_.pictureTime = "20261217123456789";
  Play().OpenPlayStream(At(2026, 12, 17, 12, 34, 56), 0);
  services_.calls.clear();
  EXPECT_EQ(Play().SnapShot(1), 0);
  EXPECT_TRUE(services_.CallsOf("view", kJpgSaveJpeg).empty()) << "playing: no still";
  Play().Pause();
  EXPECT_EQ(Play().SnapShot(1), 0);
  const auto saves = services_.CallsOf("view", kJpgSaveJpeg);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].Long(0), 1);
  EXPECT_EQ(saves[0].Text(1), "/tmp/3_Gate_North_20261217_123456789.JPG");
}

}  // namespace
}  // namespace tuvo::viewer
