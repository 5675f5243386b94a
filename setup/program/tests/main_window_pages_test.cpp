// The program's main window with the dialogs put in through their port:
// every tab is one of the dialogs' pages, the camera page shows what the
// import read (screenshot for a person to look at).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "setup/app/maral_setup_app.h"
#include "setup/app/maral_setup_dlg.h"
#include "setup/core/tests/setup_fixture.h"
#include "setup/dialogs/setup_page.h"
#include "setup/program/app_ports.h"
#include "setup/program/setup_pages.h"

namespace tuvo::setup {
namespace {
namespace fs = std::filesystem;

TEST(MainWindowPages, EveryTabIsADialogPageOverTheApplication) {
  test::InstallServiceSettings();
  test::InstallRestartScript();
  CMaralSetupApp::Folders folders{tuvo::test::TestRoot() / "program", tuvo::test::TestRoot() / "log",
                                  tuvo::test::TestRoot() / "tmp"};
  fs::create_directories(folders.program);
  std::ofstream(folders.program / "MaralSetup.lng") << "[STRING]\nCMN_APP_NAME=Maral Setup\nRES_REG_UNIT=機器登録\n";
  std::vector<std::string> messages;
  SetupPrompts prompts;
  prompts.ok = [&messages](const std::string& text) { messages.push_back(text); };
  prompts.yesNo = [](const std::string&) { return true; };
  prompts.password = [](const std::string&, const std::string&, const std::string&, const std::string&) {
    return true;
  };
  CMaralSetupApp app(folders, prompts);
  app.regValue = [](const char*, int def, int, int) { return def; };
  ASSERT_TRUE(app.StartUp());
  AppPorts ports(app);
  CMaralSetupDlg window(app);
  InstallSetupDialogs(ports, window);
  ASSERT_TRUE(window.CreateModeless(nullptr, CMaralSetupDlg::kWindowRect));
  for (int i = 0; i < 5; ++i) ASSERT_NE(dynamic_cast<SetupPage*>(window.Page(i)), nullptr) << i;
  window.OnSelchangeTab(1);
  EXPECT_FALSE(desk::test::SaveScreenshot(window.Snapshot(), "maral-setup-main-window-cameras").empty());
  // The port asks the application: a question the program answers Yes to.
  EXPECT_TRUE(ports.Ask("?"));
  ports.Message("shown");
  EXPECT_EQ(messages, std::vector<std::string>{"shown"});
  window.Destroy();
}

}  // namespace
}  // namespace tuvo::setup
