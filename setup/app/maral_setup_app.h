#pragma once
// The setup program's application object: the log writer, the working
// database, the text table and the unit-modified mark, and the start-up:
// text table, single-instance checks, working database, main window.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/named_lock/named_lock.h"
#include "setup/app/setup_prompts.h"
#include "setup/core/log_file.h"
#include "setup/core/maral_sdb.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {

class CMaralSetupDlg;

class CMaralSetupApp {
 public:
  struct Folders {
    std::filesystem::path program;  // the text table and the ini
    std::filesystem::path log;      // the day files
    std::filesystem::path database; // the working database's private file
  };
  // The installation's folders.
  static Folders InstalledFolders();
  CMaralSetupApp(Folders folders, SetupPrompts prompts);

  // The whole run: 0 after the main window closed, 1 when start-up ended
  // early (another setup program or a viewer runs, the lock folder cannot
  // be made, no working database, another model, or a failed import).
  int InitInstance();
  // Start-up up to the main window (text table, checks, database); true
  // when the main window may open.
  bool StartUp();

  std::string GetResString(std::string_view key) const { return texts_.GetResString(key); }
  bool GetResStringDef(std::string_view key, std::string& text) const { return texts_.GetResStringDef(key, text); }
  CMaralSDB& GetDB() { return db_; }
  const TextTable& Texts() const { return texts_; }
  TextTable& MutableTexts() { return texts_; }
  int IsUnitModified() const { return unitModified_; }
  void SetUnitModified(int flag) { unitModified_ = flag; }
  SetupPrompts& Prompts() { return prompts_; }
  // An integer option of the setup program's settings (default, range).
  std::function<int(const char* name, int def, int minimum, int maximum)> regValue;
  // Gives the main window its pages and dialogs before it opens.
  std::function<void(CMaralSetupDlg&)> prepareMainWindow;

  // The named locks of the setup programs and viewers of both products.
  static constexpr const char* kSetupLock = "Maral-SETUP_MUTEX";
  static constexpr const char* kSiblingSetupLock = "Sorn-SETUP_MUTEX";
  static constexpr const char* kViewerLock = "Maral-APP_MUTEX";
  static constexpr const char* kSiblingViewerLock = "Sorn-APP_MUTEX";

 private:
  Folders folders_;
  SetupPrompts prompts_;
  CLogFile log_;
  CMaralSDB db_;
  TextTable texts_;
  int unitModified_ = 0;
  platform::NamedLock lock_;  // held until the program ends
};

}  // namespace tuvo::setup
