/*
 * Brings the setup program up and runs its main window. Start-up loads the texts, takes the
 * program's own lock, looks for the sibling setup program and the viewers, and opens the database
 * last; the first failure ends it with a message. The window is built only after all of that
 * succeeded.
 */
#include "setup/app/maral_setup_app.h"

#include <QApplication>

#include "framework/base/system/util_system_info.h"
#include "platform/folders/folders.h"
#include "setup/app/maral_setup_dlg.h"
#include "setup/core/profile_file.h"

namespace tuvo::setup {

CMaralSetupApp::Folders CMaralSetupApp::InstalledFolders() {
  return {ProgramFileFolder(), platform::DataFolder() / "log", platform::DataFolder() / "tmp"};
}

CMaralSetupApp::CMaralSetupApp(Folders folders, SetupPrompts prompts)
    : folders_(std::move(folders)),
      prompts_(std::move(prompts)),
      log_(folders_.log, folders_.program, "MaralSetup",
           [this](const std::string& text) {
             // Looked up when the log reports, not now. The callback holds this object's address,
             // so the object must not move.
             if (prompts_.ok) prompts_.ok(text);
           }) {
  // A default that reads the system settings; being a public member, it can be replaced.
  regValue = [](const char* name, int def, int minimum, int maximum) {
    return UtilSystemInfo(0).GetRegValue(name, def, minimum, maximum);
  };
}

bool CMaralSetupApp::StartUp() {
  if (qApp != nullptr) QApplication::setApplicationName(QStringLiteral("Maral Setup"));
  // The refusals below take their messages from this table, so it is loaded before any check.
  texts_.Load(folders_.program);
  // The captions are written through a shared pointer or the like, so prompts already handed out
  // see them.
  if (prompts_.yesNoCaptions) *prompts_.yesNoCaptions = {texts_.GetResString("RES_YES"), texts_.GetResString("RES_NO")};
  const auto refuse = [this](const char* key) {
    if (prompts_.ok) prompts_.ok(texts_.GetResString(key));
    return false;
  };
  // The own lock is acquired and kept, while the other three are merely looked at.
  switch (lock_.Acquire(kSetupLock)) {
    case platform::NamedLock::Result::kAcquired: break;
    case platform::NamedLock::Result::kHeldElsewhere: return refuse("RES_ERR_START");
    case platform::NamedLock::Result::kError: {
      // Not another setup program: the lock itself could not be made.
      const std::string folder = platform::NamedLock::Folder().string();
      log_.Write(1, "lock folder error - " + folder);
      if (prompts_.ok) prompts_.ok(texts_.GetResString("RES_ERR_LOCK") + "\n" + folder);
      return false;
    }
  }
  if (platform::NamedLock::IsHeld(kSiblingSetupLock)) return refuse("RES_ERR_START_SornSETUP");
  if (platform::NamedLock::IsHeld(kViewerLock)) return refuse("RES_ERR_START_Maral");
  if (platform::NamedLock::IsHeld(kSiblingViewerLock)) return refuse("RES_ERR_START_Sorn");
  // Comes after the lock checks, so a refused second start does not touch the database.
  if (db_.Init(&log_, &texts_, folders_.database) != 0) return refuse("RES_ERR_DB_INIT");
  return true;
}

int CMaralSetupApp::InitInstance() {
  if (!StartUp()) return 1;
  CMaralSetupDlg window(*this);
  // Must run before DoModal, which returns once the window has closed.
  if (prepareMainWindow) prepareMainWindow(window);
  window.DoModal(nullptr, CMaralSetupDlg::kWindowRect);
  // A refused installation or a failed import is a failed start.
  return window.ImportFailed() ? 1 : 0;
}

}  // namespace tuvo::setup
