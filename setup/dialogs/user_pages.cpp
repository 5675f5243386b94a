/*
 * Lets the installer add, change and delete viewer users. The list page fills the dialog's public
 * fields, runs it and, after OK, writes those fields to USER_TB as bound values, then reloads the
 * list. The user name identifies the row in each lookup, update and delete, which is why it cannot
 * be edited in change mode. The stored password travels through the dialog unseen unless a new one
 * is typed.
 */
#include "setup/dialogs/user_pages.h"

#include "setup/core/stored_password.h"

namespace tuvo::setup {

void CUserRegDlg::Build() {
  SetText(T(mode_ == 0 ? "RES_REG_USER" : "RES_SET_USER"));
  controls_.AddLabel(1197, T("RES_USERNAME"), {12, 14, 100, 34});
  controls_.AddEdit(kName, {104, 12, 300, 34});
  controls_.SetInputMethod(kName, false);
  controls_.AddCheck(kWinAuth, T("RES_WINAUTH"), {104, 40, 300, 60});
  controls_.OnClick(kWinAuth, [this] { OnWinAuth(); });
  controls_.AddLabel(1252, T("RES_PASSWORD"), {12, 68, 100, 88});
  controls_.AddEdit(kPassword, {104, 66, 300, 88}, true);
  // LoadControls, SaveControls and Check rely on this flag to tell a new password from the stored
  // one.
  controls_.OnEdited(kPassword, [this] { passwordTyped = true; });
  controls_.AddLabel(1253, T("RES_AUTH"), {12, 98, 300, 116});
  controls_.AddCheck(kControl, T("RES_CONTROL"), {24, 120, 300, 140});
  controls_.AddCheck(kPlay, T("RES_PLAYCTRL"), {24, 142, 300, 162});
  controls_.AddCheck(kRec, T("RES_EMREC"), {24, 164, 300, 184});
  controls_.AddCheck(kExport, T("RES_EXPORT"), {24, 186, 300, 206});
  AddOkCancel({110, 222, 200, 246}, {210, 222, 300, 246});
  if (mode_ != 0) {
    controls_.SetReadOnly(kName, true);
    // With Windows authentication LoadControls disables the password box, so it gets no focus.
    if (winAuth == 0) controls_.Focus(kPassword);
  }
  // The boxes are only disabled: LoadControls still fills them and SaveControls still reads them,
  // so the user's rights are carried through.
  if (Option("MULTICAST_VIEWER", 0, 0, 1) == 1) {
    for (int id : {kControl, kPlay, kRec, kExport}) controls_.Enable(id, false);
  }
}

void CUserRegDlg::LoadControls() {
  controls_.SetText(kName, userName);
  controls_.SetChecked(kWinAuth, winAuth != 0);
  // Only a password typed in this dialog is ever shown (masked).
  controls_.SetText(kPassword, mode_ == 0 || passwordTyped ? password : std::string());
  controls_.SetChecked(kControl, authControl != 0);
  controls_.SetChecked(kPlay, authPlay != 0);
  controls_.SetChecked(kRec, authRec != 0);
  controls_.SetChecked(kExport, authExport != 0);
  controls_.Enable(kPassword, winAuth == 0);
}

bool CUserRegDlg::SaveControls() {
  userName = controls_.Text(kName);
  winAuth = controls_.Checked(kWinAuth) ? 1 : 0;
  // In change mode the box starts empty; reading it untouched would overwrite the stored password
  // with nothing.
  if (mode_ == 0 || passwordTyped) password = controls_.Text(kPassword);
  authControl = controls_.Checked(kControl) ? 1 : 0;
  authPlay = controls_.Checked(kPlay) ? 1 : 0;
  authRec = controls_.Checked(kRec) ? 1 : 0;
  authExport = controls_.Checked(kExport) ? 1 : 0;
  return true;
}

void CUserRegDlg::OnWinAuth() {
  // Saving first brings winAuth up to date with the new tick, which the next line depends on.
  SaveControls();
  controls_.Enable(kPassword, winAuth == 0);
}

// Tests the fields, not the controls, so SaveControls must have run. Returns the text key of the
// first failure, or an empty string. With Windows authentication the password tests are skipped.
std::string CUserRegDlg::Check() {
  if (userName.empty()) return "RES_ERR_USERNAME";
  if (LongerThan(userName, 8)) return "RES_ERR_USERNAME_LEN";
  if (HasDoubleQuote(userName)) return "RES_ERR_PROHIBIT_CHAR";
  // Only for a new user: in change mode the user's own row would be found.
  if (mode_ == 0) {
    app_.GetDB().Query("SELECT * FROM USER_TB WHERE userName=?", {userName}, 0);
    if (app_.GetDB().GetRowCount(0) > 0) return "RES_ERR_USER_EXIST";
  }
  // A kept password (change mode, untouched) is the stored one and is not tested.
  const bool typed = mode_ == 0 || passwordTyped;
  // A user without a password would let anyone log in under that name.
  if (winAuth == 0 && password.empty()) return "RES_ERR_PASS_EMPTY";
  if (winAuth == 0 && typed && LongerThan(password, 8)) return "RES_ERR_PASS_LEN";
  if (winAuth == 0 && typed && HasDoubleQuote(password)) return "RES_ERR_PROHIBIT_CHAR";
  return {};
}

void CUserRegDlg::Accepted() {
  // Export needs the playback right. With authPlay 0 and authExport 1 the installer sees a message
  // and the user is stored with authExport 0; the dialog is accepted all the same.
  if (authPlay == 0 && authExport != 0) {
    Message("RES_ERR_AUTH_EXPORT");
    authExport = 0;
  }
}

void CUserListDlg::Build() {
  // OnModify reads the rights back from columns 2 to 5 by number, so their order must stay in step
  // with it.
  BuildStandard(1165, "RES_LIST_USER", 1122, {12, 42, 12 + 770, 42 + 502},
                {{"No.", 40},
                 {T("RES_USERNAME"), 130},
                 {T("RES_CONTROL"), 130},
                 {T("RES_PLAYCTRL"), 130},
                 {T("RES_EMREC"), 130},
                 {T("RES_EXPORT"), 130}});
  UpdateList();
}

// Only the value 1 counts as granted. IsPermitted compares the cell with the same text, so both
// must change together.
std::string CUserListDlg::Mark(int row, const char* column) {
  return Db().GetInt(row, column, 0) == 1 ? T("RES_PERMISSION") : std::string("-");
}

void CUserListDlg::UpdateList() {
  List().Clear();
  Db().Query("SELECT * FROM USER_TB ORDER BY userName ASC", 0);
  for (int i = 0; i < Db().GetRowCount(0); ++i) {
    List().AddRow({"", Db().GetValue(i, "userName", 0), Mark(i, "authControl"), Mark(i, "authPlay"),
                   Mark(i, "authRec"), Mark(i, "authExport")});
  }
  List().Renumber();
}

void CUserListDlg::OnRegister() {
  CUserRegDlg dialog(app_, 0);
  if (runDialog(dialog) != SetupDialog::kIdOk) return;
  // The statement names no columns, so the values must stay in the table's column order.
  Db().Query("INSERT INTO USER_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?)",
             {dialog.userName, dialog.winAuth, Secret(StoredPassword(dialog.password)), dialog.authControl, dialog.authPlay,
              dialog.authRec, dialog.authExport},
             0);
  // The list is sorted by name, so a new user may belong in the middle; a reload puts it there.
  UpdateList();
  if (List().Count() >= kLimit) controls_.Enable(kRegister, false);
}

void CUserListDlg::OnModify() {
  const int row = List().Selected();
  if (row < 0) return;
  const std::string name = List().Text(row, 1);
  Db().Query("SELECT * FROM USER_TB WHERE userName=?", {name}, 0);
  CUserRegDlg dialog(app_, 1);
  dialog.userName = name;
  dialog.winAuth = Db().GetInt(0, "winAuth", 0);
  dialog.password = Db().GetValue(0, "password", 0);
  // The rights come from the texts in the list row, while winAuth and the password come from the
  // query.
  dialog.authControl = IsPermitted(row, 2);
  dialog.authPlay = IsPermitted(row, 3);
  dialog.authRec = IsPermitted(row, 4);
  dialog.authExport = IsPermitted(row, 5);
  if (runDialog(dialog) != SetupDialog::kIdOk) return;
  Db().Query("UPDATE USER_TB SET winAuth=?, password=?, authControl=?, authPlay=?, authRec=?, authExport=? "
             "WHERE userName=?",
             {dialog.winAuth, Secret(StoredPassword(dialog.password)), dialog.authControl, dialog.authPlay, dialog.authRec,
              dialog.authExport, name},
             0);
  UpdateList();
  // The name, and with it the sort position, cannot have changed, so the same row number is still
  // this user.
  List().Select(row);
}

void CUserListDlg::OnDelete() {
  const int row = List().Selected();
  if (row < 0) return;
  Db().Query("DELETE FROM USER_TB WHERE userName=?", {List().Text(row, 1)}, 0);
  List().RemoveRow(row);
  // Reloading clears the list, so the selection is set only afterwards.
  UpdateList();
  SelectAfterRemoval(row);
  if (List().Count() < kLimit) controls_.Enable(kRegister, true);
}

}  // namespace tuvo::setup
