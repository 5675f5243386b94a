#pragma once
// The setup program's main window: it imports every service's settings and
// asks for the system password when it opens, then shows the five tab
// pages, the system settings button and the export button.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/dialog.h"
#include "setup/dialogs/list_page.h"
#include "setup/core/system_settings.h"

class QLabel;
class QPushButton;
class QTabBar;

namespace tuvo::setup {

class CMaralSetupApp;

class CMaralSetupDlg : public desk::Dialog {
 public:
  static constexpr int kDialogId = 102;
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;
  static constexpr int kAboutCommand = 16;
  static constexpr int kPageIds[5] = {143, 129, 136, 139, 140};
  static constexpr desk::Rect kWindowRect{0, 0, 850, 690};

  explicit CMaralSetupDlg(CMaralSetupApp& app);
  ~CMaralSetupDlg() override;

  // The tab pages (devices, cameras, alarm events, schedules, users) are
  // made by this factory; empty pages without it.
  std::function<std::unique_ptr<ListPage>(int index)> pageFactory;
  // The system settings dialog: edits the settings, true for OK.
  std::function<bool(SystemSettings&)> systemSettingsDialog;

  void OnSysCommand(int command);
  void OnSelchangeTab(int index);
  void OnSystemSetting();
  void OnSetStart();
  void OnCancel();

  ListPage* Page(int index) const { return pages_[static_cast<size_t>(index)].get(); }
  std::string SystemName() const;
  std::string AboutItemText() const { return aboutItem_; }
  // True when the import refused the installation or failed.
  bool ImportFailed() const { return importFailed_; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  CMaralSetupApp& app_;
  std::array<std::unique_ptr<ListPage>, 5> pages_;
  QTabBar* tab_ = nullptr;          // 1168
  QLabel* systemName_ = nullptr;    // 1162
  QLabel* titleLabel_ = nullptr;    // 1152
  QPushButton* settings_ = nullptr; // 1015
  QPushButton* start_ = nullptr;    // 1013
  QPushButton* end_ = nullptr;      // 2
  std::string aboutItem_;
  bool importFailed_ = false;
  // The working database's change count when it last matched the services'
  // settings (after the import, after each export): edits since then are
  // lost when the program ends.
  int64_t exportedChanges_ = 0;
};

}  // namespace tuvo::setup
