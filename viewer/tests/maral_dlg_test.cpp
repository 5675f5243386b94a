#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "framework/base/time/clock.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "viewer/shell/about_dlg.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/shell/maral_panels.h"
#include "viewer/skin/skin_folder.h"
#include "viewer/shell/message_box.h"
#include "viewer/tests/fake_controls.h"

namespace tuvo::viewer {
namespace {

using test::FakeServices;

class MaralDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 8; ++n) services_.cameras.push_back(test::CameraText(n, "Cam " + std::to_string(n)));
    UseSkinPictures(TUVO_SKIN_FOLDER);
    test::UseFakeServices(&services_);
    SetMessageBoxHook([this](const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    SetMessageBoxHook({});
    Clock::Reset();
  }

  // A main dialog whose login takes the operator with the given password.
  std::unique_ptr<CMaralDlg> Start(bool login = true, int32_t osMajorVersion = -1) {
    auto dlg = std::make_unique<CMaralDlg>();
    MaralEnvironment env;
    env.sleepMsBetweenEventAttempts = 0;
    env.osMajorVersion = osMajorVersion;
    dlg->SetEnvironment(env);
    CMaralDlg* raw = dlg.get();
    dlg->SetLogin([raw, login]() -> int32_t {
      if (!login) return 2;
      return raw->InfoMng().ConfPassword("operator", "secret", false) == 0 ? 1 : 2;
    });
    dlg->CreateModeless(nullptr, desk::Rect{0, 0, 1024, 768});
    return dlg;
  }

  bool Logged(const std::string& text) const {
    const auto texts = services_.LogTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  FakeServices services_;
  std::vector<std::string> messages_;
};

TEST_F(MaralDlgTest, StartsInLiveModeAndLogsTheStartUp) {
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started()) << dlg->FailureMessage();
  EXPECT_TRUE(messages_.empty());
  int32_t mode = -1, layout = -1;
  dlg->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(layout, 2);  // windowCount 4
  for (const char* text : {"STRAT     MaralViewer", "FINISH    Check User", "INFO      operator, Live, CamCtrl, Play, Rec, Export",
                           "FINISH    Start Event", "FINISH    Create Component", "FINISH    Link Component",
                           "FINISH    Road Init2Data", "FINISH    CMaralDlg::ChangeViewMode, Live, Wnd4",
                           "FINISH    Initialize"})
    EXPECT_TRUE(Logged(text)) << text;
  // The password went to the user service and nowhere else.
  const auto checks = services_.CallsOf("info", 38);
  ASSERT_EQ(checks.size(), 1u);
  for (const auto& text : services_.LogTexts()) EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  // The event session was opened on the event log's node.
  const auto starts = services_.CallsOf("event", 5);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].Text(2), "tuvo.eventlog.local[0]/getLog");

  dlg->UpdateNow();
  desk::DesktopApp::PumpPending();
  const std::string shot = desk::test::SaveScreenshot(dlg->Snapshot(), "maral_main_live");
  EXPECT_FALSE(shot.empty());
}

TEST_F(MaralDlgTest, TheAboutEntryOpensTheAboutBoxWithTheVersionAndCopyright) {
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started()) << dlg->FailureMessage();
  QAction* entry = nullptr;
  for (QAction* action : dlg->Widget()->actions()) {
    if (action->text().toStdString() == CMaralDlg::kAboutItemText) entry = action;
  }
  ASSERT_NE(entry, nullptr);
  // While the box runs modally: read what it shows, keep a picture, press OK.
  std::vector<std::string> shown;
  bool pressed = false;
  desk::PostToUi([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || pressed) continue;
      const auto labels = top->findChildren<QLabel*>();
      if (labels.empty() || !labels[0]->text().startsWith("Maral  Version")) continue;
      for (QLabel* label : labels) shown.push_back(label->text().toStdString());
      EXPECT_FALSE(desk::test::SaveScreenshot(top->grab().toImage(), "maral_about").empty());
      for (QPushButton* button : top->findChildren<QPushButton*>()) {
        if (button->text() == "OK") {
          button->click();
          pressed = true;
        }
      }
    }
  });
  entry->trigger();  // returns when the box has ended
  EXPECT_TRUE(pressed);
  EXPECT_EQ(shown, (std::vector<std::string>{"Maral  Version 3.101", "Copyright (C) Orvane. All rights reserved."}));
  // Other commands of the menu open nothing.
  dlg->OnSysCommand(CMaralDlg::kAboutCommand + 0x20);
}

TEST_F(MaralDlgTest, SecondViewerIsRefusedWhileTheFirstRuns) {
  auto first = Start();
  ASSERT_TRUE(first->Started());
  auto second = Start();
  EXPECT_FALSE(second->Started());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("Multiple startup is not possible."), std::string::npos);
  second.reset();
  first.reset();
  messages_.clear();
  auto third = Start();
  EXPECT_TRUE(third->Started()) << third->FailureMessage();
}

TEST_F(MaralDlgTest, StartUpFailuresEndTheViewerWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(FakeServices&)> prepare;
    std::string message;  // empty: ends silently
  };
  const Case cases[] = {
      {"first load fails twelve times", [](FakeServices& s) { s.appLoadFailures = 12; },
       "It failed in reading initialization (the first time). It exits."},
      {"event session fails five times", [](FakeServices& s) { s.eventStartFailures = 5; },
       "It failed in the receiving of the event. It exits.(StartEventSession)"},
      {"wrong password", [](FakeServices& s) { s.checkUserResult = -7501; }, ""},
      {"no cameras answer", [](FakeServices& s) { s.cameras.clear(); }, ""},
      {"another system", [](FakeServices&) {}, "It doesn't operate in this OS. It exits."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices services;
    services.cameras = services_.cameras;
    c.prepare(services);
    test::UseFakeServices(&services);
    messages_.clear();
    auto dlg = std::string(c.name) == "another system" ? Start(true, 6) : Start();
    if (c.message.empty() && std::string(c.name) == "no cameras answer") {
      EXPECT_TRUE(dlg->Started());  // no camera is not a failure: every cell shows "Unused"
      continue;
    }
    EXPECT_FALSE(dlg->Started());
    if (c.message.empty()) {
      EXPECT_TRUE(messages_.empty());
    } else {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0], c.message);
    }
  }
  // Twelve immediate attempts of the first load succeed at the twelfth.
  FakeServices late;
  late.cameras = services_.cameras;
  late.appLoadFailures = 11;
  test::UseFakeServices(&late);
  auto dlg = Start();
  EXPECT_TRUE(dlg->Started());
  EXPECT_EQ(late.CallsOf("info", 17).size(), 12u);
}

TEST_F(MaralDlgTest, JapaneseSettingsGiveJapaneseMessages) {
  services_.settings = "jpn,Site,4,";
  services_.eventStartFailures = 5;
  auto dlg = Start();
  EXPECT_FALSE(dlg->Started());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "初期化に失敗しました(StartEventSession)。 終了します。");
  EXPECT_EQ(dlg->GetFontName(), "ＭＳ ゴシック");
}

TEST_F(MaralDlgTest, CancelledLoginEndsSilently) {
  auto dlg = Start(false);
  EXPECT_FALSE(dlg->Started());
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(services_.CallsOf("event", 5).empty());
}

TEST_F(MaralDlgTest, ViewModesKeepTheLiveLayout) {
  services_.settings = "ENG,Site,9,";
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started());
  int32_t mode = 0, layout = 0;
  EXPECT_EQ(dlg->ChangeViewMode(0, 0, ""), 0);  // nothing changes
  dlg->ChangeViewMode(2, 4, "");
  dlg->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(layout, 1);
  // Playback asked again with an alarm camera does nothing.
  const size_t before = services_.calls.size();
  EXPECT_EQ(dlg->ChangeViewMode(2, 0, "[0]/unit[2]/ch[0]"), 0);
  EXPECT_EQ(services_.calls.size(), before);
  dlg->ChangeViewMode(0, 1, "");
  dlg->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(layout, 3);
  // An alarm for a camera of the list enters camera control with it.
  dlg->ChangeViewMode(1, 0, "[0]/unit[5]/ch[0]");
  EXPECT_EQ(dlg->InfoMng().GetSelMtCh(), 5);
  EXPECT_TRUE(Logged("FINISH    CMaralDlg::ChangeViewMode, CamCtrl, Wnd1, Alsrm"));
  // An alarm camera outside the list leaves the mode.
  EXPECT_EQ(dlg->ChangeViewMode(0, 0, "[0]/unit[99]/ch[0]"), 0);
  dlg->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 1);
}

TEST_F(MaralDlgTest, AutomaticPageSequenceOnTheClock) {
  services_.settings = "ENG,Site,4,/tmp,/tmp,30,";  // 8 cameras, four cells: two pages
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started());
  Clock::SetManual(true);
  auto page = [&] {
    int32_t p = 0, last = 0, first = 0;
    dlg->InfoMng().GetPage(p, last, first);
    return p;
  };
  ASSERT_EQ(page(), 1);
  dlg->ChangePageAuto();
  EXPECT_EQ(dlg->InfoMng().GetAutoSeq(), 1);
  // Each step moves the clock and waits for the phase the timers reach.
  auto step = [&](int64_t ms, int32_t phase, int32_t wantPage) {
    Clock::Advance(ms);
    return desk::test::PumpUntil([&] { return dlg->PageSequencePhase() == phase && page() == wantPage; });
  };
  EXPECT_EQ(dlg->PageSequencePhase(), 1);
  Clock::Advance(26'900);
  desk::DesktopApp::PumpPending();
  EXPECT_EQ(dlg->PageSequencePhase(), 1);  // still waiting
  EXPECT_TRUE(step(100, 2, 1));             // 27 s: the next page is prepared out of sight
  EXPECT_TRUE(step(3'000, 1, 2));           // 30 s: it replaces the current page
  EXPECT_TRUE(step(27'000, 2, 2));
  EXPECT_TRUE(step(3'000, 1, 1));           // after the last page comes the first
  // An operator's page key stops the sequence.
  dlg->ChangePage(3, 0, 1);
  EXPECT_EQ(dlg->InfoMng().GetAutoSeq(), 0);
  EXPECT_EQ(page(), 2);
  Clock::Advance(60'000);
  desk::DesktopApp::PumpPending();
  EXPECT_EQ(dlg->PageSequencePhase(), 0);
  EXPECT_EQ(page(), 2);
}

TEST_F(MaralDlgTest, AlarmsAndErrorsFromTheEventControl) {
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started());
  ASSERT_NE(services_.event, nullptr);
  services_.event->Raise(2, {std::string("0,[0]/in[1],[0]/unit[3]/ch[0],Cam 3,,DOOR,0,0,0,0,0,A,V,20261217093015123,")});
  services_.event->Raise(3, {std::string("0,-7101,2,/no/text,,20261217093015000,,P,T,tuvo.rec,")});
  EXPECT_TRUE(desk::test::PumpUntil([&] {
    const auto texts = services_.LogTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& t) { return t.rfind("EVENT     CMEventMngWnd::OnEvSystemErrorQeleventctrl1", 0) == 0; });
  }));
  EXPECT_TRUE(Logged("EVENT     CMEventMngWnd::OnEvSystemAlarmQeleventctrl1  "
                     "0,[0]/in[1],[0]/unit[3]/ch[0],Cam 3,,DOOR,0,0,0,0,0,A,V,20261217093015123,"));
  // The alarm reached the title bar's blinking button, the error its error button.
  EXPECT_TRUE(dlg->Panels()->title.AlarmShown());
  EXPECT_TRUE(dlg->Panels()->title.ErrorBlinking());
}

TEST_F(MaralDlgTest, CameraControlReportsAreNoAlarms) {
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started());
  services_.event->Raise(2, {std::string("0,,[0]/unit[3]/ch[0],Cam 3,,CAMERA_CONTROL start,0,0,0,0,0,A,V,20261217093015123,")});
  EXPECT_TRUE(desk::test::PumpUntil([&] {
    const auto texts = services_.LogTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& t) { return t.rfind("EVENT     CMEventMngWnd::OnEvSystemAlarm", 0) == 0; });
  }));
  EXPECT_FALSE(dlg->Panels()->title.AlarmShown());
}

}  // namespace
}  // namespace tuvo::viewer
