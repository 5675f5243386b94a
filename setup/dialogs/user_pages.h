#pragma once
// The viewer users: the registration dialog and the list page (fifth tab).
// Passwords go into USER_TB as bound secret values (never logged); the
// export hashes a password typed here. A change never shows the stored
// password: its box starts empty and, left untouched, keeps it.
#include "setup/dialogs/setup_dialog.h"
#include "setup/dialogs/setup_page.h"

namespace tuvo::setup {

class CUserRegDlg : public SetupDialog {
 public:
  static constexpr int kName = 1111, kWinAuth = 1266, kPassword = 1095;
  static constexpr int kControl = 1031, kPlay = 1033, kRec = 1034, kExport = 1032;

  // mode 0 registration, any other value change.
  CUserRegDlg(SetupPorts& app, int mode) : SetupDialog(app), mode_(mode) {}
  desk::Rect DefaultRect() const override { return {0, 0, 320, 260}; }
  void OnWinAuth();

  std::string userName, password;
  int winAuth = 0, authControl = 0, authPlay = 0, authRec = 0, authExport = 0;
  // Change mode: true when the installer typed a new password.
  bool passwordTyped = false;

 protected:
  void Build() override;
  void LoadControls() override;
  bool SaveControls() override;
  std::string Check() override;
  void Accepted() override;

 private:
  int mode_;
};

class CUserListDlg : public SetupPage {
 public:
  static constexpr int kLimit = 16;
  explicit CUserListDlg(SetupPorts& app) : SetupPage(app) {}
  void UpdateList() override;
  void OnRegister() override;
  void OnModify() override;
  void OnDelete() override;
  // The user page keeps its list when its tab is chosen.
  void Refresh() override {}

 protected:
  void Build() override;

 private:
  std::string Mark(int row, const char* column);
  bool IsPermitted(int row, int column) { return List().Text(row, column) == T("RES_PERMISSION"); }
};

}  // namespace tuvo::setup
