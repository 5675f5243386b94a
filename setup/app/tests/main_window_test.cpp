// The setup program's windows, headless: start-up refusals by the named
// locks, the main window over a full import (screenshot for a person to look
// at), its tabs, export and end question, and the password prompt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include "platform/desktop/desktop_app.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "platform/named_lock/named_lock.h"
#include "setup/app/about_dlg.h"
#include "setup/app/maral_setup_app.h"
#include "setup/app/maral_setup_dlg.h"
#include "setup/app/system_pass_dlg.h"
#include "setup/core/tests/setup_fixture.h"

namespace tuvo::setup {
namespace {
namespace fs = std::filesystem;

// Stands in for a real page and records what the main window calls. maxUnit starts at -1 so that a
// page never given a unit number differs from one given 0.
class CountingPage : public ListPage {
 public:
  void Refresh() override { ++refreshed; }
  void SetMaxUnitId(int unitId) override { maxUnit = unitId; }
  int refreshed = 0;
  int maxUnit = -1;
};

// Gives each test freshly installed service settings, its own folders and a text table, and
// records every message and question. The prompt lambdas read answer_ and passwordOk_ when they
// are called, so a test can change an answer while a window is open. They capture the fixture, so
// no app may outlive it.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InstallServiceSettings();
    ran_ = test::InstallRestartScript();
    folders_.program = tuvo::test::TestRoot() / "program";
    folders_.log = tuvo::test::TestRoot() / "log";
    folders_.database = tuvo::test::TestRoot() / "tmp";
    fs::create_directories(folders_.program);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // StartUp can read it. RES_MSG_SET_DONE_NOREBOOT is left out, so "written" can only come from
    // an export whose restart was done.
    std::ofstream(folders_.program / "MaralSetup.lng")
        << "[STRING]\nRES_APP_NAME=Maral Setup\nRES_TITLENAME=タイトル名\nRES_SYSTEMSETTING=システム設定\n"
           "RES_SETSTART=設定開始\nRES_END=終了\nRES_REG_UNIT=機器登録\nRES_SET_CAMERA=カメラ設定\n"
           "RES_REG_ALARMEVENT=アラームイベント\nRES_REG_SCHEDULE=スケジュール\nRES_REG_USER=ユーザー登録\n"
           "RES_ERR_START=already running\nRES_ERR_START_Maral=viewer running\nRES_MSG_END=end?\n"
           "RES_MSG_SET=write?\nRES_MSG_SET_DONE=written\nRES_MSG_END_UNSAVED=unsaved, end?\nRES_ERR_INPUT_PROP=cannot read\nCMN_APP_NAME=Maral Setup\nRES_ERR_LOCK=lock folder?\nRES_ERR_MODELNAME=other model\n";
    prompts_.ok = [this](const std::string& text) { messages_.push_back(text); };
    prompts_.yesNo = [this](const std::string& text) {
      questions_.push_back(text);
      return answer_;
    };
    prompts_.password = [this](const std::string& expected, const std::string&, const std::string&,
                               const std::string&) {
      expected_ = expected;
      return passwordOk_;
    };
  }
  std::unique_ptr<CMaralSetupApp> MakeApp() {
    auto app = std::make_unique<CMaralSetupApp>(folders_, prompts_);
    // Hands back the default it is given, so no test depends on values stored on the machine.
    app->regValue = [](const char*, int def, int, int) { return def; };
    return app;
  }

  CMaralSetupApp::Folders folders_;
  SetupPrompts prompts_;
  fs::path ran_;
  std::vector<std::string> messages_, questions_;
  std::string expected_;
  bool answer_ = true;
  bool passwordOk_ = true;
};

TEST_F(MainWindowTest, ASecondSetupOrARunningViewerRefusesTheStart) {
  // The app has to stay alive: while it does, the second start is refused.
  auto first = MakeApp();
  ASSERT_TRUE(first->StartUp()) << (messages_.empty() ? "" : messages_.front());
  auto second = MakeApp();
  EXPECT_FALSE(second->StartUp());
  EXPECT_EQ(messages_, std::vector<std::string>{"already running"});
  // Both apps go before the viewer case, so that the refusal there can only come from the viewer's
  // lock.
  first.reset();
  second.reset();

  platform::NamedLock viewer;
  ASSERT_EQ(viewer.Acquire(CMaralSetupApp::kViewerLock), platform::NamedLock::Result::kAcquired);
  messages_.clear();
  EXPECT_FALSE(MakeApp()->StartUp());
  EXPECT_EQ(messages_, std::vector<std::string>{"viewer running"});
  viewer.Release();
  // Starting now succeeds, which also shows that the start refused above kept no lock of its own.
  EXPECT_TRUE(MakeApp()->StartUp());
}

// A start that is refused ends with a failure code; a lock folder that
// cannot be made says so (it is no second setup program).
TEST_F(MainWindowTest, ARefusedStartExitsWithOne) {
  auto first = MakeApp();
  ASSERT_TRUE(first->StartUp());
  // InitInstance returns an exit code, where 1 is a start that failed.
  EXPECT_EQ(MakeApp()->InitInstance(), 1);  // another setup program runs
  first.reset();

  // Another model: its own message only, and a failed start.
  const fs::path common = DefaultConfigFolders().conf / "tuvo_config.xml";
  std::ifstream in(common);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the same file is written again below.
  in.close();
  const std::string served = text;
  // The 12 characters of "Maral(Pivel)" are replaced. If the installed settings no longer held
  // that text, find would give npos and replace would throw, so the test cannot pass on an
  // unchanged file.
  text.replace(text.find("Maral(Pivel)"), 12, "Tuvo");
  std::ofstream(common, std::ios::binary) << text;
  messages_.clear();
  EXPECT_EQ(MakeApp()->InitInstance(), 1);
  // Exactly one message: OnInitDialog adds none of its own for kModelRefused.
  EXPECT_EQ(messages_, std::vector<std::string>{"other model"});
  // The served model is put back, so that the next failure comes from the removed file and not
  // from the model.
  std::ofstream(common, std::ios::binary) << served;

  fs::remove(DefaultConfigFolders().conf / "tuvo.com.kd-105_config.xml");
  EXPECT_EQ(MakeApp()->InitInstance(), 1);  // the import fails
  // The message list was not cleared since the model case, hence back(). The text is
  // RES_ERR_INPUT_PROP with the code 106 in brackets.
  EXPECT_EQ(messages_.back(), "cannot read[106]");

  const fs::path lockFolder = platform::NamedLock::Folder();
  fs::remove_all(lockFolder);
  // A plain file in the folder's place makes it impossible to create the folder there.
  std::ofstream(lockFolder.string()) << "not a folder";
  messages_.clear();
  EXPECT_EQ(MakeApp()->InitInstance(), 1);
  ASSERT_EQ(messages_.size(), 1u);
  // rfind with position 0 tests for a prefix; the folder's path has to follow somewhere in the
  // same message.
  EXPECT_EQ(messages_[0].rfind("lock folder?", 0), 0u) << messages_[0];
  EXPECT_NE(messages_[0].find(lockFolder.string()), std::string::npos);
  // Removed again, so that later tests can create the lock folder.
  fs::remove(lockFolder);
}

TEST_F(MainWindowTest, OpensOverTheImportShowsThePagesExportsAndEnds) {
  auto app = MakeApp();
  ASSERT_TRUE(app->StartUp());
  // Set beforehand, so that the 0 expected after the export proves that the export cleared it.
  app->SetUnitModified(1);
  CMaralSetupDlg window(*app);
  // The window owns the pages; these plain pointers are good only while it lives.
  std::array<CountingPage*, 5> pages{};
  window.pageFactory = [&pages](int index) {
    auto page = std::make_unique<CountingPage>();
    pages[static_cast<size_t>(index)] = page.get();
    return page;
  };
  bool checked = false;
  // The progress window lets posted work run during the import: wait for
  // the pages before looking.
  std::function<void()> whenOpen;
  std::function<void()> look;
  // Posts itself again until Page(4), the last one made, exists, and then posts look. If the
  // window closes before that, look never runs and checked stays false.
  whenOpen = [&] { desk::PostToUi(window.Page(4) != nullptr ? look : whenOpen); };
  look = [&] {
    EXPECT_EQ(window.SystemName(), "Gate 'B' monitor");
    EXPECT_EQ(expected_, "sys'pass");
    // The largest unitId in UNIT_TB after the import, passed to page 0 only.
    EXPECT_EQ(pages[0]->maxUnit, 4);  // the KD-113 unit
    EXPECT_TRUE(pages[0]->IsVisible());
    EXPECT_FALSE(pages[1]->IsVisible());
    EXPECT_EQ(window.WindowRect().right - window.WindowRect().left, 850);
    EXPECT_FALSE(desk::test::SaveScreenshot(window.Snapshot(), "maral-setup-main-window").empty());

    // Calls the handler directly, so the tab bar's own current tab does not move.
    window.OnSelchangeTab(1);
    EXPECT_EQ(pages[1]->refreshed, 1);
    EXPECT_TRUE(pages[1]->IsVisible());
    EXPECT_FALSE(pages[0]->IsVisible());
    window.OnSelchangeTab(4);
    EXPECT_EQ(pages[4]->refreshed, 0);  // the user page keeps its list

    window.OnSetStart();  // confirmed: written back, services restarted
    EXPECT_EQ(app->IsUnitModified(), 0);
    // ran_ comes from InstallRestartScript; the file's existence is the sign that the restart
    // script ran.
    EXPECT_TRUE(fs::exists(ran_));
    EXPECT_TRUE(window.IsEnabled());

    answer_ = false;
    window.OnCancel();  // "No" keeps the window
    EXPECT_TRUE(window.Exists());
    // An edit after the export: the end question says it would be lost.
    app->GetDB().Query("UPDATE SYSTEM_TB SET systemName='renamed' WHERE no=0", 0);
    // The update raised the change count above the one kept at the export, so this question is the
    // unsaved one.
    window.OnCancel();
    EXPECT_TRUE(window.Exists());
    answer_ = true;
    // Set before the last OnCancel, which ends the dialog and lets DoModal return.
    checked = true;
    window.OnCancel();
  };
  // Posted before DoModal, because DoModal blocks until the dialog ends and the checks have to run
  // inside its event loop.
  desk::PostToUi(whenOpen);
  EXPECT_EQ(window.DoModal(nullptr, CMaralSetupDlg::kWindowRect), CMaralSetupDlg::kCancel);
  EXPECT_TRUE(checked);
  // One export question, one plain end question right after the export, then two unsaved ones: the
  // first answered No, the second Yes.
  EXPECT_EQ(questions_, (std::vector<std::string>{"write?", "end?", "unsaved, end?", "unsaved, end?"}));
  EXPECT_EQ(messages_, std::vector<std::string>{"written"}) << "the export tells when it is over";
}

TEST_F(MainWindowTest, ACancelledPasswordOrAFailedImportEndsBeforeAnyPage) {
  auto app = MakeApp();
  ASSERT_TRUE(app->StartUp());
  passwordOk_ = false;
  {
    CMaralSetupDlg window(*app);
    EXPECT_EQ(window.DoModal(nullptr, CMaralSetupDlg::kWindowRect), CMaralSetupDlg::kCancel);
    // The import succeeded here, but pages are made only after the password, so the slot is still
    // null.
    EXPECT_EQ(window.Page(0), nullptr);
  }
  fs::remove(DefaultConfigFolders().conf / "tuvo.com.kd-105_config.xml");
  CMaralSDB& db = app->GetDB();
  db.Query("DELETE FROM UNIT_TB", 0);
  CMaralSetupDlg window(*app);
  EXPECT_EQ(window.DoModal(nullptr, CMaralSetupDlg::kWindowRect), CMaralSetupDlg::kCancel);
  // Covers both windows: the cancelled password showed no message, the failed import exactly one.
  EXPECT_EQ(messages_, std::vector<std::string>{"cannot read[106]"});
}

TEST_F(MainWindowTest, AWrongPasswordKeepsThePromptOpenWithTheTextTyped) {
  // The typed "guess" fails Matches, so OnOk alerts and returns without ending the dialog.
  CSystemPassDlg dialog("$y$ hash that no text matches", "password?", "wrong", "Cancel");
  std::vector<std::string> alerts;
  dialog.alert = [&alerts](const std::string& text) { alerts.push_back(text); };
  int result = -1;
  desk::PostToUi([&] {
    dialog.Edit()->setText(QStringLiteral("guess"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);  // Enter is OK
    // Sent straight to the edit field, whose returnPressed signal calls OnOk.
    QCoreApplication::sendEvent(dialog.Edit(), &enter);
    EXPECT_TRUE(dialog.IsVisible());
    EXPECT_EQ(dialog.Edit()->text().toStdString(), "guess");
    EXPECT_FALSE(desk::test::SaveScreenshot(dialog.Snapshot(), "maral-setup-password").empty());
    // Nothing else would close the prompt after a wrong password, and DoModal below would never
    // return.
    dialog.EndDialog(CSystemPassDlg::kCancel);
  });
  result = dialog.DoModal(nullptr, desk::Rect{300, 300, 592, 410});
  EXPECT_EQ(result, CSystemPassDlg::kCancel);
  EXPECT_EQ(alerts, std::vector<std::string>{"wrong"});

  // Matches needs no window, so the dialog is never opened. The expected value is plain text here,
  // and a difference in case alone is enough to refuse.
  CSystemPassDlg plain("Gate'1", "password?", "wrong", "Cancel");
  EXPECT_TRUE(plain.Matches("Gate'1"));
  EXPECT_FALSE(plain.Matches("gate'1"));
}

TEST(AboutBox, VersionLine) {
  // The first two numbers form the version, the last two go in brackets.
  EXPECT_EQ(FormatFileVersion(5, 3, 1, 101), "5.3 (1.101)");
  TextTable texts;
  // With an empty text table the line falls back to "Maral Setup"; once CMN_APP_NAME is set, its
  // text takes that place.
  EXPECT_EQ(AboutVersionLine(texts).rfind("Maral Setup Ver.", 0), 0u);
  texts.Set("CMN_APP_NAME", "Setup");
  EXPECT_EQ(AboutVersionLine(texts).rfind("Setup Ver.", 0), 0u);
}

}  // namespace
}  // namespace tuvo::setup
