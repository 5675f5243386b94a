/*
 * Runs the logon: lists the users an InfoPort reports, has the typed password checked there, and
 * ends with OK or cancel. SetPortLink has to come before the dialog opens, because without it the
 * user list stays empty and OnOK is refused. OnInitDialog resets the state for each opening and
 * may end the dialog at once for a matching Windows user. Both ways out pass through Finish, while
 * loggedIn_ and cancelled_ record how it went.
 */
#include "viewer/panels/password_dlg.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/desktop/desktop_app.h"
#include "platform/desktop/key_state.h"
#include "viewer/panels/panel_util.h"
#include "viewer/panels/version_line.h"

namespace tuvo::viewer {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts matter too: std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Asks the system for the name of the user running the process. The entry's strings live in the
// local buffer, so the name is copied out, cut to 255 bytes. Any failure gives an empty name,
// which OnInitDialog never matches.
std::string AccountLogonName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when there is no such user; only the null result pointer tells.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return std::string(found->pw_name).substr(0, 255);
  }
  return {};
}

void CVAPasswordDlg::OnCreate() {
  const Rgb3 dark{15, 15, 15}, grey{106, 106, 106};
  // The two pictures share one rectangle; OnInitDialog shows one and hides the other by language.
  MakeStatic(m_PicJapanese, *this, 1774, desk::Rect::FromSize(40, 0, 500, 250), {255, 255, 255}, 812);
  MakeStatic(m_PicOther, *this, 1775, desk::Rect::FromSize(40, 0, 500, 250), {255, 255, 255}, 813);
  MakeStatic(m_PicBrand, *this, 1778, desk::Rect::FromSize(492, 340, 67, 80), {255, 255, 255}, 821, {}, false);
  // Sent to the bottom so that the pictures stay behind the other controls.
  for (CKColorStatic* p : {&m_PicJapanese, &m_PicOther, &m_PicBrand}) p->SendToBottom();
  MakeStatic(m_StcUser, *this, 1463, desk::Rect::FromSize(4, 290, 88, 15), {255, 255, 255}, 814);
  MakeStatic(m_StcPassword, *this, 1462, desk::Rect::FromSize(252, 290, 88, 15), {255, 255, 255}, 814);
  MakeStatic(m_StcVersion, *this, 1464, desk::Rect::FromSize(30, 410, 460, 15), {255, 255, 255}, 814);
  MakeStatic(m_StcLegal, *this, 1776, desk::Rect::FromSize(30, 430, 400, 15), {255, 255, 255}, 814);
  m_EditPassword.Create(this, desk::Rect::FromSize(344, 286, 150, 22), 1454, true);
  m_EditPassword.SetPasswordStyle(true);
  m_EditPassword.SetLimitText(kPasswordLimit);
  m_EditPassword.SetBackColor(255, 255, 255, 0, 0, 0);
  m_EditPassword.SetTextColor(0, 0, 0, 0, 0, 0);
  // A button takes its picture's size: the runs of these buttons are
  // shared with other dialogs (518 at 74 x 42, 590 at 148 x 42), so they
  // are placed at that size.
  MakeButton(m_BtnInput, *this, 1451, desk::Rect::FromSize(502, 270, 74, 42),
             BtnSkin{2, {518, 0, 519, 518, 0}, dark, dark, grey});
  MakeButton(m_BtnOK, *this, kIdOk, desk::Rect::FromSize(125, 340, 148, 42),
             BtnSkin{2, {591, 592, 593, 590, 0}, dark, dark, grey}, "OK");
  MakeButton(m_BtnCancel, *this, kIdCancel, desk::Rect::FromSize(325, 340, 148, 42),
             BtnSkin{2, {591, 592, 593, 590, 0}, dark, dark, grey});
  m_ComboUser.Create(this, desk::Rect::FromSize(92, 286, 150, 30), 1452, true);
  m_ComboUser.SetItemHeight(30);
  m_ComboUser.SetDroppedHeight(300);
}

int32_t CVAPasswordDlg::SetPortLink(InfoPort* info) {
  // A null link is refused and an earlier one stays in use.
  if (info == nullptr) return -1;
  info_ = info;
  return 0;
}

void CVAPasswordDlg::OnInitDialog() {
  cancelled_ = 0;
  loggedIn_ = 0;
  outcome_ = 0;
  m_ComboUser.ResetContent();
  m_EditPassword.SetText({});
  const int32_t count = info_ != nullptr ? info_->GetUserCount() : 0;
  const std::string account = accountName_ ? accountName_() : std::string();
  m_ComboUser.Enable(count >= 1);
  // Users are numbered from 1. Those with Windows authentication are left out of the box: one
  // either matches the running account and ends the dialog, or is skipped.
  for (int32_t i = 1; i <= count; ++i) {
    std::string name;
    info_->GetUser(i, name);
    if (!info_->IsWinAuthUser(name)) {
      m_ComboUser.AddString(name);
    } else if (!account.empty() && EqualIgnoringCase(name, account)) {
      // Logged in by the account that runs the viewer: the dialog never shows.
      info_->ConfPassword(name, {}, true);
      loggedIn_ = 1;
      Finish(kIdOk);
      // The dialog has already ended, so the rest of the set-up is skipped.
      return;
    }
  }
  if (m_ComboUser.GetCount() > 0) m_ComboUser.SetCurSel(0);
  SetText("Maral");
  const desk::Size screen = desk::ScreenSize();
  // Half of 580 x 450 is taken from the middle: a 1920 x 1080 screen gives left 670 and top 315.
  Move(desk::Rect::FromSize(screen.width / 2 - 290, screen.height / 2 - 225, 580, 450));
  BringToTop();

  const bool japanese = info_ != nullptr && info_->GetLanguage() == "JPN";
  int32_t pelum = 0;
  m_PicJapanese.Show(japanese);
  m_PicOther.Show(!japanese);
  // The setting is read only for other languages, so in Japanese it stays 0 and both the extra
  // picture and the version suffix are left off.
  if (!japanese) pelum = info_ != nullptr ? info_->GetRegistry("PELUM_MODE", 0, 0, 9999) : 0;
  m_PicBrand.Show(!japanese && pelum > 0);
  m_StcPassword.SetText(Component("CVAPasswordDlg/m_StcPassword"), 2);
  m_StcUser.SetText(Component("CVAPasswordDlg/m_StcUser"), 2);
  // This caption uses the soft keyboard's key, so a change to that text shows in both dialogs.
  m_BtnCancel.SetCaption(Component("CVASoftKeyboardDlg/m_BtnCancel"));
  m_BtnInput.SetCaption(Component("CVAPasswordDlg/m_BtnInput"));
  std::string version = VersionLine(kViewerProductName, kViewerFileVersion);
  if (pelum > 0) version += "  Orvane OEM";
  m_StcVersion.SetText(version, 0);
  m_StcLegal.SetText(kViewerLegalNotice, 0);
}

void CVAPasswordDlg::OnOK() {
  const std::string user = m_ComboUser.SelectedText();
  const std::string password = m_EditPassword.Text();
  // Without an InfoPort the status is -1 and takes the same path as a refused password.
  const int32_t status = info_ != nullptr ? info_->ConfPassword(user, password, false) : -1;
  if (status != 0) {
    if (main_ != nullptr) {
      main_->ShowMessage(0, main_->GetSysString(kOperateKey + "password/check", kNoText), 0, 0);
    }
    loggedIn_ = 0;
    // The dialog stays open for another try, with the user and the typed password still in place.
    return;
  }
  loggedIn_ = 1;
  cancelled_ = 0;
  Finish(kIdOk);
}

void CVAPasswordDlg::OnCancel() {
  cancelled_ = 1;
  Finish(kIdCancel);
}

void CVAPasswordDlg::Finish(int32_t result) {
  // The outcome is stored before EndDialog, so it is set when the caller resumes.
  outcome_ = result;
  // The password goes with the dialog.
  m_EditPassword.SetText({});
  EndDialog(result);
}

intptr_t CVAPasswordDlg::OnBtnDown(desk::WindowHandle handle) {
  // Only the input button opens the keyboard; OK and cancel act through OnCommand instead.
  if (handle == 0 || handle != m_BtnInput.Handle() || main_ == nullptr) return 0;
  int32_t number = 0;
  std::string text;
  DateTimeValue none;
  const int32_t result = main_->ShowSoftKyeBoard(3, &number, &text, &none);
  // 2 means the keyboard was cancelled, so the password typed so far is kept.
  if (result == 2) return 2;
  // The text is cut to the limit given to the edit field, so both ways of entry allow the same
  // length.
  m_EditPassword.SetText(text.substr(0, kPasswordLimit));
  m_EditPassword.Invalidate();
  return result;
}

void CVAPasswordDlg::OnCommand(int id) {
  if (id == kIdOk) OnOK();
  if (id == kIdCancel) OnCancel();
}

bool CVAPasswordDlg::OnKeyDown(int virtualKey) {
  // Enter takes the same path as the OK button, so a refused password keeps the dialog open here
  // too.
  if (virtualKey == desk::kVkReturn) return OnOK(), true;
  if (virtualKey == desk::kVkEscape) return OnCancel(), true;
  return false;
}

}  // namespace tuvo::viewer
