#pragma once
// The login dialog (dialog 164): a user name from the list and a password
// typed or entered on the keypad, checked by the information manager. A
// user marked for account login whose name is the display name of the
// account running the viewer is logged in without the dialog showing.
// The password is never written to the log nor shown.
#include <functional>

#include "viewer/panels/combo_list.h"
#include "viewer/panels/panel_frame.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_edit.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMInfoMngWnd;

// The logon name of the account that runs the program. Not its full name:
// an account's owner may change that at will (chfn), so it proves nothing.
std::string AccountLogonName();

class CVAPasswordDlg : public PanelDialog {
 public:
  static constexpr int kDialogId = 164;
  static constexpr size_t kPasswordLimit = 8;
  ~CVAPasswordDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetPtrLink(CMInfoMngWnd* info);                     // shell_ports.cpp
  int32_t SetPortLink(InfoPort* info);
  // Where the account's name comes from (tests give their own).
  void SetAccountNameSource(std::function<std::string()> source) { accountName_ = std::move(source); }

  bool LoggedIn() const { return loggedIn_ != 0; }
  bool Cancelled() const { return cancelled_ != 0; }
  // The modal run's result once it ended (tests run it modeless).
  int32_t Outcome() const { return outcome_; }
  void OnOK();
  void OnCancel();

  ComboList m_ComboUser;
  CKColorEdit m_EditPassword;
  CKColorBtn m_BtnInput, m_BtnOK, m_BtnCancel;
  CKColorStatic m_StcVersion, m_StcUser, m_StcPassword, m_StcLegal;
  CKColorStatic m_PicJapanese, m_PicOther, m_PicBrand;

 protected:
  void OnCreate() override;
  void OnInitDialog() override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
  void OnCommand(int id) override;
  bool OnKeyDown(int virtualKey) override;
  desk::Color BackgroundColor() const override { return desk::Rgb(81, 81, 81); }

 private:
  void Finish(int32_t result);

  InfoPort* info_ = nullptr;
  std::unique_ptr<InfoPort> ownedInfo_;
  std::function<std::string()> accountName_ = AccountLogonName;
  int32_t cancelled_ = 0;
  int32_t loggedIn_ = 0;
  int32_t outcome_ = 0;
};

}  // namespace tuvo::viewer
