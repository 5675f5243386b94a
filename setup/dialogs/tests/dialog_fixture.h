#pragma once
// The dialogs' port over a fresh working database for the dialog tests (no
// application): every text key shows as itself, message boxes are
// recorded, the options are the test's, and page dialogs run modelessly
// through a filler that the test gives (then OK is pressed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "setup/core/log_file.h"
#include "setup/dialogs/setup_page.h"
#include "setup/dialogs/setup_ports.h"

namespace tuvo::setup::test {

namespace fs = std::filesystem;

// What the pages and dialogs use of the program, as a test gives it.
class TestPorts : public SetupPorts {
 public:
  struct Folders {
    fs::path program, log, database;
  };
  TestPorts(const Folders& folders, std::vector<std::string>& messages, const bool& answer,
            const std::map<std::string, int>& options)
      : folders_(folders),
        messages_(messages),
        answer_(answer),
        options_(options),
        log_(folders.log, folders.program, "MaralSetup", [this](const std::string& text) { Message(text); }) {}
  // The text table read, the working database made; false when it cannot be.
  bool Start() {
    texts_.Load(folders_.program);
    return db_.Init(&log_, &texts_, folders_.database) == 0;
  }
  std::string GetResString(std::string_view key) const override { return texts_.GetResString(key); }
  const TextTable& Texts() const override { return texts_; }
  void Message(const std::string& text) override { messages_.push_back(text); }
  bool Ask(const std::string& text) override {
    messages_.push_back(text);
    return answer_;
  }
  int Option(const char* name, int def, int, int) override {
    const auto it = options_.find(name);
    return it != options_.end() ? it->second : def;
  }
  CMaralSDB& GetDB() override { return db_; }
  int IsUnitModified() const override { return unitModified_; }
  void SetUnitModified(int flag) override { unitModified_ = flag; }

 private:
  Folders folders_;
  std::vector<std::string>& messages_;
  const bool& answer_;
  const std::map<std::string, int>& options_;
  CLogFile log_;
  TextTable texts_;
  CMaralSDB db_;
  int unitModified_ = 0;
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.program = tuvo::test::TestRoot() / "program";
    folders_.log = tuvo::test::TestRoot() / "log";
    folders_.database = tuvo::test::TestRoot() / "tmp";
    fs::create_directories(folders_.program);
    WriteTextTable();
    // Every statement is traced to stderr, where the tests look for secrets.
    std::ofstream(folders_.program / "MaralSetup.ini") << "[DEBUG]\nTRACE=1\n";
    app = std::make_unique<TestPorts>(folders_, messages, answer, options);
    ASSERT_TRUE(app->Start()) << (messages.empty() ? "" : messages.front());
    messages.clear();

  }
  void TearDown() override { app.reset(); }

  // Every key the dialogs use shows as itself (messages, screenshots, day texts).
  virtual void WriteTextTable() {
    std::ofstream lng(folders_.program / "MaralSetup.lng");
    lng << "[STRING]\nCMN_APP_NAME=Maral Setup\nRES_PERMISSION=○\n";
    const std::regex key("RES_[A-Za-z0-9_-]+");
    for (const auto& entry : fs::directory_iterator(TUVO_SOURCE_DIR "/setup/dialogs")) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), key), end; it != end; ++it) {
        if (it->str() != "RES_PERMISSION") lng << it->str() << "=" << it->str() << "\n";
      }
    }
  }

  CMaralSDB& Db() { return app->GetDB(); }
  // A unit with one camera per name (channels 1, 2, …) and one alarm input per alarm name.
  void AddUnit(const std::string& type, int id, const std::string& unitName, const std::vector<std::string>& cameras,
               const std::vector<std::string>& alarms = {}) {
    Db().InsertUnit(type, id, unitName, "198.18.0." + std::to_string(id), "macDmy", "admin", "pw", "1");
    for (size_t i = 0; i < cameras.size(); ++i) {
      CMaralSDB::Camera c;
      c.unitType = type;
      c.unitId = id;
      c.liveCh = static_cast<int>(i) + 1;
      c.cameraName = cameras[i];
      c.cameraType = type;
      c.fps = 10;
      Db().InsertCamera(c);
    }
    for (size_t i = 0; i < alarms.size(); ++i) Db().InsertAlarm(type, id, static_cast<int>(i) + 1, 0, 1, 0, alarms[i]);
  }
  std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::vector<std::string>& columns) {
    Db().Query(sql, 0);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < Db().GetRowCount(0); ++i) {
      std::vector<std::string> row;
      for (const std::string& c : columns) row.push_back(Db().GetValue(i, c, 0));
      rows.push_back(row);
    }
    return rows;
  }
  // Every page dialog runs modelessly: `fill` sets its controls, then OK.
  // A screenshot of the first showing of each dialog class is written.
  void RunDialogsWith(SetupPage& page, std::function<void(SetupDialog&)> fill) {
    page.runDialog = [this, fill](SetupDialog& dialog) {
      EXPECT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
      if (fill) fill(dialog);
      dialog.OnOK();
      if (dialog.Result() == 0) dialog.OnCancel();
      ++dialogsRun;
      return dialog.Result();
    };
  }
  // The page made as the main window makes it.
  template <typename Page>
  std::unique_ptr<Page> MakePage() {
    auto page = std::make_unique<Page>(*app);
    EXPECT_TRUE(page->Create(nullptr, desk::Rect{0, 0, 820, 560}, 140, true));
    return page;
  }
  // On a read-only page, change and delete of its one row do nothing: the
  // row stays and no dialog opens.
  void ExpectRowKept(SetupPage& page) {
    page.List().Select(0);
    page.OnDelete();
    page.OnModify();
    EXPECT_EQ(page.List().Count(), 1);
    EXPECT_EQ(dialogsRun, 0);
  }
  static std::vector<std::string> Column(ReportList& list, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.Count(); ++i) texts.push_back(list.Text(i, column));
    return texts;
  }
  static void Shot(desk::Window& window, const std::string& name) {
    EXPECT_FALSE(desk::test::SaveScreenshot(window.Snapshot(), "maral-setup-" + name).empty());
  }

  TestPorts::Folders folders_;
  std::unique_ptr<TestPorts> app;
  std::vector<std::string> messages;
  std::map<std::string, int> options;
  bool answer = true;
  int dialogsRun = 0;
};

}  // namespace tuvo::setup::test
