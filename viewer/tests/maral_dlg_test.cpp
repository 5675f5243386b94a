/*
 * Drives the whole main dialog through start-up, mode changes, page sequence, events and shut-down
 * against fake control services, with no dialog box waiting for a user. A test first sets what the
 * fakes will answer, then creates the dialog, which runs its complete start-up before the helper
 * returns. Results are read back from three places: the dialog's own state, the calls and log
 * texts the fakes recorded, and the message box texts caught by a hook. The services must be
 * configured before the dialog exists, because settings, cameras and injected failures are used
 * during start-up. Tests that need differing services per case install a separate set for each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "platform/clock/clock.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "platform/named_lock/named_lock.h"
#include "viewer/shell/about_dlg.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/panels/panels.h"
#include "viewer/skin/skin_folder.h"
#include "viewer/shell/message_box.h"
#include "viewer/tests/fake_controls.h"

namespace tuvo::viewer {
namespace {

using test::FakeServices;

// The members are destroyed after a test's local dialog, so the recorded calls and messages can
// still be written during its shut-down and read after it.
class MaralDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 8; ++n) services_.cameras.push_back(test::CameraText(n, "Cam " + std::to_string(n)));
    UseSkinPictures(TUVO_SKIN_FOLDER);
    test::UseFakeServices(&services_);
    // Collecting the texts replaces the message box, so a failed start-up returns to the test and
    // does not wait for someone to press a button.
    SetMessageBoxHook([this](const std::string& text) { messages_.push_back(text); });
  }
  // The hook captures this fixture, so it has to be removed before the fixture goes. The clock is
  // reset because a test may have switched it to manual, which would leave time standing still for
  // the next one.
  void TearDown() override {
    SetMessageBoxHook({});
    Clock::Reset();
  }

  // A main dialog whose login takes the operator with the given password.
  std::unique_ptr<CMaralDlg> Start(bool login = true, int32_t osMajorVersion = -1, desk::Size screen = {}) {
    auto dlg = std::make_unique<CMaralDlg>();
    MaralEnvironment env;
    // Repeated attempts follow each other without a pause, so the cases with five or twelve
    // failures run quickly.
    env.sleepMsBetweenEventAttempts = 0;
    env.osMajorVersion = osMajorVersion;
    env.screenWidth = screen.width;
    env.screenHeight = screen.height;
    dlg->SetEnvironment(env);
    // The login callback is kept by the dialog and needs the dialog itself. A plain pointer stays
    // valid when the owning pointer is handed to the caller, since the object does not move.
    CMaralDlg* raw = dlg.get();
    // A result of 1 lets the start-up go on and 2 ends it. With login false the password check is
    // skipped altogether, as when the operator cancels.
    dlg->SetLogin([raw, login]() -> int32_t {
      if (!login) return 2;
      return raw->InfoMng().ConfPassword("operator", "secret", false) == 0 ? 1 : 2;
    });
    // The start-up runs inside this call, which is why callers can ask for Started() and
    // FailureMessage() directly afterwards. A refused start still returns a dialog object.
    dlg->CreateModeless(nullptr, desk::Rect{0, 0, 1024, 768});
    return dlg;
  }

  // Compares the complete text, including the run of spaces after the first word. Tests that know
  // just the beginning of a line search the log texts themselves.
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
  // The layout is a code and not a number of cells: four windows have code 2.
  EXPECT_EQ(layout, 2);  // windowCount 4
  for (const char* text : {"STRAT     MaralViewer", "FINISH    Check User", "INFO      operator, Live, CamCtrl, Play, Rec, Export",
                           "FINISH    Start Event", "FINISH    Create Component", "FINISH    Link Component",
                           "FINISH    Road Init2Data", "FINISH    CMaralDlg::ChangeViewMode, Live, Wnd4",
                           "FINISH    Initialize"})
    EXPECT_TRUE(Logged(text)) << text;
  // The password went to the user service and nowhere else.
  const auto checks = services_.CallsOf("info", 38);
  // Exactly one check is expected, so neither a repeated login nor a skipped one passes.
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
  // Has to stop the test here, because triggering a null entry below would crash it.
  ASSERT_NE(entry, nullptr);
  // While the box runs modally: read what it shows, keep a picture, press OK.
  std::vector<std::string> shown;
  bool pressed = false;
  // Must be posted before the entry is triggered: trigger() blocks until the box ends, so this
  // closure can run only from the box's own event loop. It may capture the locals by reference
  // because they outlive that loop. If no box matched, nothing would press OK and the test would
  // hang.
  desk::PostToUi([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || pressed) continue;
      const auto labels = top->findChildren<QLabel*>();
      // The first label's text tells the about box from the other visible top-level windows, the
      // main dialog among them.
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
  // Both viewers have to be gone before the third start, above all the first, whose lock caused
  // the refusal. Clearing the messages keeps the expected refusal out of what follows.
  second.reset();
  first.reset();
  messages_.clear();
  auto third = Start();
  EXPECT_TRUE(third->Started()) << third->FailureMessage();
}

// The setup program and the sibling product each keep the viewer from
// starting; a viewer that has started holds only its own lock, so they can
// start beside it.
TEST_F(MaralDlgTest, TheSetupAndTheSiblingProductKeepTheViewerFromStarting) {
  const std::pair<const char*, const char*> cases[] = {
      {"Maral-SETUP_MUTEX", "Maral Setup is \"Be operating\". Please end the Setup."},
      {"Sorn-APP_MUTEX", "Sorn Viewer is \"Be operating\". Please end the Viewer."},
      {"Sorn-SETUP_MUTEX", "Sorn Setup is \"Be operationg\". Please end the Setup."},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    // Lives for one round of the loop, so the next case and the final start do not meet this lock
    // again.
    platform::NamedLock other;
    ASSERT_EQ(other.Acquire(name), platform::NamedLock::Result::kAcquired);
    messages_.clear();
    auto dlg = Start();
    EXPECT_FALSE(dlg->Started());
    ASSERT_EQ(messages_.size(), 1u);
    // Position 0 means the message begins with this text; anything after it is left open.
    EXPECT_EQ(messages_[0].find(message), 0u) << messages_[0];
    dlg.reset();
    // Its own lock is free again once the refused viewer is gone.
    EXPECT_FALSE(platform::NamedLock::IsHeld("Maral-APP_MUTEX"));
  }
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started()) << dlg->FailureMessage();
  EXPECT_TRUE(platform::NamedLock::IsHeld("Maral-APP_MUTEX"));
  // The reverse direction: with the viewer still running, each of the other three names can be
  // taken.
  for (const char* name : {"Maral-SETUP_MUTEX", "Sorn-APP_MUTEX", "Sorn-SETUP_MUTEX"}) {
    platform::NamedLock setup;
    EXPECT_EQ(setup.Acquire(name), platform::NamedLock::Result::kAcquired) << name;
  }
}

// A lock folder that cannot be made (a normal user without TUVO_ROOT) is no
// second viewer: the message says what failed.
TEST_F(MaralDlgTest, ALockThatCannotBeMadeIsNotAMultipleStart) {
  // Two levels above the lock folder. Putting a plain file in the place of this folder makes
  // creating the lock folder fail whatever rights the test's user has, which removing permissions
  // would not do for an administrator.
  const std::filesystem::path run = platform::NamedLock::Folder().parent_path().parent_path();
  std::filesystem::remove_all(run);
  { std::ofstream(run) << "a file where the folder belongs"; }
  auto dlg = Start();
  // Removed before the first assertion, since a failing ASSERT returns at once and would leave the
  // file blocking the locks of later tests.
  std::filesystem::remove(run);
  EXPECT_FALSE(dlg->Started());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].find("Multiple startup"), std::string::npos) << messages_[0];
  EXPECT_NE(messages_[0].find("Maral-APP_MUTEX: cannot make the lock folder " + platform::NamedLock::Folder().string()),
            std::string::npos)
      << messages_[0];
}

TEST_F(MaralDlgTest, TheScreenMustBeAtMostTenPixelsSmallerThanTheWindow) {
  // The window is 1024x768, so the smallest accepted screen is 1014x758. 1013 is one pixel too
  // narrow although the height fits, and 757 is one too low although the width fits.
  const std::pair<desk::Size, bool> cases[] = {
      {{1014, 758}, true}, {{1013, 768}, false}, {{1024, 757}, false}, {{1280, 1024}, true}};
  for (const auto& [screen, starts] : cases) {
    SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
    messages_.clear();
    auto dlg = Start(true, -1, screen);
    EXPECT_EQ(dlg->Started(), starts);
    if (starts) {
      // The window keeps the fixed size whatever the screen.
      EXPECT_EQ(dlg->WindowRect(), (desk::Rect{0, 0, 1024, 768}));
      EXPECT_TRUE(messages_.empty());
    } else {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0], "It failed in getting the size of the screen. It exits.");
      // The failure has to reach the event log as well as the message box; the record is
      // recognised by its first value 2 and its exact text.
      const auto records = services_.CallsOf("event", 18);
      EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const test::Call& c) {
        return c.Long(0) == 2 && c.Text(3) == "### APP CMaralDlg::OnInitDialog [[[ CheckScreenSize ]]] ";
      }));
    }
  }
}

TEST_F(MaralDlgTest, AWindowCountOutsideTheLayoutsStartsWithFourCells) {
  // Pairs of configured window count and resulting layout code. The codes do not rise with the
  // count: 9 cells give 3, 16 give 4 and 12 give 6. Counts 7 and 0 match no layout and fall back
  // to code 2, the one for four cells.
  const std::pair<const char*, int32_t> cases[] = {{"1", 1}, {"5", 5}, {"7", 2}, {"9", 3}, {"12", 6}, {"16", 4},
                                                   {"0", 2}};
  for (const auto& [count, layout] : cases) {
    SCOPED_TRACE(count);
    services_.settings = std::string("ENG,Site,") + count + ",/tmp,/tmp,30,300,10,100,10,0,0,,0,,";
    auto dlg = Start();
    ASSERT_TRUE(dlg->Started()) << dlg->FailureMessage();
    int32_t mode = -1, got = -1;
    dlg->InfoMng().GetViewMode(mode, got);
    EXPECT_EQ(got, layout);
  }
}

// A close request from outside (Alt+F4, a window manager) leaves the viewer
// running; the title bar's close button ends it.
TEST_F(MaralDlgTest, OnlyTheTitleBarsCloseButtonEndsTheViewer) {
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started()) << dlg->FailureMessage();
  // Without a frame the window system draws no close button of its own, so the dialog's title bar
  // has to supply it.
  EXPECT_TRUE(dlg->Widget()->windowFlags() & Qt::FramelessWindowHint);
  dlg->Widget()->show();
  // Qt's close() returns false when the window refuses the close event; the window must then be
  // both visible and existing.
  EXPECT_FALSE(dlg->Widget()->close());
  EXPECT_TRUE(dlg->IsVisible());
  EXPECT_TRUE(dlg->Exists());
  EXPECT_FALSE(dlg->Widget()->windowIcon().isNull());
  // The title bar's minimise button.
  EXPECT_EQ(dlg->MinimizeWindow(), 0);
  EXPECT_TRUE(dlg->IsMinimized());
  dlg->Widget()->showNormal();
  EXPECT_FALSE(dlg->IsMinimized());
}

// A control that cannot be initialised ends the start-up with the step that
// failed; from the camera control on, the failure is also logged.
TEST_F(MaralDlgTest, AControlThatCannotStartEndsTheStartUpNamingIt) {
  // The last value tells whether the failure must also appear as an event record. The event
  // control carries those records, so a failure of it or of the information control before it
  // leaves none.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"info", "It failed in Create of the  [[[ InitializeOCX QelInfoOCX ]]] . It exits.", false},
      {"event", "It failed in Create of the  [[[ InitializeOCX QelEventOCX ]]] . It exits.", false},
      {"camctrl", "It failed in Create of the  [[[ InitializeOCX QelCameraCtrlOCX ]]] . It exits.", true},
  };
  for (const auto& [control, message, logged] : cases) {
    SCOPED_TRACE(control);
    // A fresh set per case keeps the records of one failure from being found in the next. Declared
    // before the dialog, it is destroyed after it and still answers during the shut-down.
    FakeServices services;
    services.cameras = services_.cameras;
    services.initFailures = {control};
    test::UseFakeServices(&services);
    messages_.clear();
    auto dlg = Start();
    EXPECT_FALSE(dlg->Started());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], message);
    const auto records = services.CallsOf("event", 18);
    const bool found = std::any_of(records.begin(), records.end(), [](const test::Call& c) {
      return c.Long(0) == 2 && c.Long(1) == -1 && c.Text(3).find("InitializeOCX") != std::string::npos;
    });
    EXPECT_EQ(found, logged);
  }
}

// The shut-down closes the controls in their order, each before its window
// goes: camera control, event, information (the view control last).
TEST_F(MaralDlgTest, TheShutDownClosesTheControlsInOrder) {
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started()) << dlg->FailureMessage();
  // Drops the start-up's calls, so the order below comes from the shut-down alone.
  services_.calls.clear();
  dlg.reset();
  std::vector<std::string> closed;
  for (const auto& c : services_.calls) {
    // The close call has a different number per control: 2 for camera control and information, 1
    // for events. Other calls made while shutting down are ignored.
    if ((c.control == "camctrl" && c.dispid == 2) || (c.control == "event" && c.dispid == 1) ||
        (c.control == "info" && c.dispid == 2))
      closed.push_back(c.control);
  }
  EXPECT_EQ(closed, (std::vector<std::string>{"camctrl", "event", "info"}));
  EXPECT_TRUE(Logged("FINISH    CMaralDlg::OnDestroy"));
  EXPECT_FALSE(platform::NamedLock::IsHeld("Maral-APP_MUTEX"));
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
    // Runs after the cameras are copied; in the other order the case that clears them would get
    // them back.
    c.prepare(services);
    test::UseFakeServices(&services);
    messages_.clear();
    // Only the last case gives a system version, 6, which is refused. The others pass -1, with
    // which the viewer starts elsewhere in these tests.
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
  // Eleven failed loads and the successful one make 12 calls, so no attempt is made after a
  // success.
  EXPECT_EQ(late.CallsOf("info", 17).size(), 12u);
}

TEST_F(MaralDlgTest, JapaneseSettingsGiveJapaneseMessages) {
  // The language is accepted in lower case, and the settings text may stop after the window count.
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
  // The login comes before the event session, so a cancelled one must leave no attempt to open it.
  EXPECT_TRUE(services_.CallsOf("event", 5).empty());
}

TEST_F(MaralDlgTest, ViewModesKeepTheLiveLayout) {
  services_.settings = "ENG,Site,9,";
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started());
  int32_t mode = 0, layout = 0;
  EXPECT_EQ(dlg->ChangeViewMode(0, 0, ""), 0);  // nothing changes
  // Layout 4 is asked for, but playback has one cell, so the layout becomes 1. The live layout 3,
  // from nine windows, has to be remembered meanwhile.
  dlg->ChangeViewMode(2, 4, "");
  dlg->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(layout, 1);
  // Playback asked again with an alarm camera does nothing.
  const size_t before = services_.calls.size();
  // Both this and a real change return 0, so the unchanged number of recorded calls is what proves
  // that nothing was done.
  EXPECT_EQ(dlg->ChangeViewMode(2, 0, "[0]/unit[2]/ch[0]"), 0);
  EXPECT_EQ(services_.calls.size(), before);
  dlg->ChangeViewMode(0, 1, "");
  dlg->InfoMng().GetViewMode(mode, layout);
  EXPECT_EQ(mode, 0);
  // The call asked for layout 1, yet coming back from playback restores the 3 that live mode had
  // before.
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
  // From here time passes only through Advance, so the 30-second interval is tested to the exact
  // step without waiting. Switched after the start-up, which runs on the normal clock.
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
    // Timers are handled by the message loop, so advancing the clock alone changes nothing; the
    // loop is pumped until both phase and page are as expected.
    Clock::Advance(ms);
    return desk::test::PumpUntil([&] { return dlg->PageSequencePhase() == phase && page() == wantPage; });
  };
  EXPECT_EQ(dlg->PageSequencePhase(), 1);
  // 100 ms short of the 27 s at which preparation begins, that is 3 s before the 30 s interval
  // ends.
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
  // Two full intervals. With two pages a sequence still running could be back on page 2 by then,
  // so the phase of 0 is the check that it has stopped.
  Clock::Advance(60'000);
  desk::DesktopApp::PumpPending();
  EXPECT_EQ(dlg->PageSequencePhase(), 0);
  EXPECT_EQ(page(), 2);
}

TEST_F(MaralDlgTest, AlarmsAndErrorsFromTheEventControl) {
  auto dlg = Start();
  ASSERT_TRUE(dlg->Started());
  // The fake event control is reached through this pointer, which has to be set by the start-up
  // before events can be raised.
  ASSERT_NE(services_.event, nullptr);
  services_.event->Raise(2, {std::string("0,[0]/in[1],[0]/unit[3]/ch[0],Cam 3,,DOOR,0,0,0,0,0,A,V,20261217093015123,")});
  services_.event->Raise(3, {std::string("0,-7101,2,/no/text,,20261217093015000,,P,T,tuvo.rec,")});
  // The error was raised after the alarm, so its log line is awaited as the sign that both have
  // been handled.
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
  // Differs from the alarm of the previous test in its empty second field and in the text, which
  // starts with CAMERA_CONTROL.
  services_.event->Raise(2, {std::string("0,,[0]/unit[3]/ch[0],Cam 3,,CAMERA_CONTROL start,0,0,0,0,0,A,V,20261217093015123,")});
  // Waits for the log line first: without it the check below would also pass if the event had
  // simply not been handled yet.
  EXPECT_TRUE(desk::test::PumpUntil([&] {
    const auto texts = services_.LogTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& t) { return t.rfind("EVENT     CMEventMngWnd::OnEvSystemAlarm", 0) == 0; });
  }));
  EXPECT_FALSE(dlg->Panels()->title.AlarmShown());
}

}  // namespace
}  // namespace tuvo::viewer
