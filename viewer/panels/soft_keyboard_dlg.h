#pragma once
// The on-screen keypad (dialog 162): ten digit buttons for a number, a
// short text, a password or a date and time; digits also come from the
// keyboard's numeric pad. Run modally by the main dialog.
#include <array>

#include "viewer/panels/panel_frame.h"
#include "viewer/records/date_time_value.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_edit.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;

class CVASoftKeyboardDlg : public PanelDialog {
 public:
  static constexpr int kDialogId = 162;
  enum Mode : int32_t { kNumber = 0, kText = 1, kDateTime = 2, kPassword = 3 };
  ~CVASoftKeyboardDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetWindowRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t SetInput(int32_t mode, int32_t number, const std::string& text, const DateTimeValue& dateTime);
  int32_t GetNumber(int32_t& out) const { return out = number_, 0; }
  int32_t GetText(std::string& out) const { return out = text_, 0; }
  int32_t GetDateTime(DateTimeValue& out) const { return out = dateTime_, 0; }

  void InputChar(char digit);
  void BackSpace();
  void SetNowDateTime(int kind);
  int CurrentField() const { return current_; }
  // The modal run's result once it ended (tests run it modeless).
  int32_t Outcome() const { return outcome_; }
  // Ends the run as the OK button does (a date-time that is not valid keeps
  // the keypad open with a message).
  void OnOK();
  void OnCancel();

  CKColorStatic m_StcDTSelGp;
  CKColorBtn m_BtnDtNowDateTime, m_BtnDtNowDate, m_BtnDtNowTime, m_BtnDtAllClear, m_BtnDtClear, m_BtnClear, m_BtnOK,
      m_BtnCancel;
  std::array<CKColorBtn, 10> m_BtnDigit;
  std::array<CKColorEdit, 6> m_EditDt;  // year, month, day, hour, minute, second
  CKColorEdit m_EditText;

 protected:
  void OnCreate() override;
  void OnInitDialog() override;
  void OnPaint(desk::Painter& painter) override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
  void OnCommand(int id) override;
  bool OnKeyDown(int virtualKey) override;
  void OnEditFocus(int id) override;

 private:
  void Focus(int field);
  void Finish(int32_t result);

  desk::Rect rect_{0, 0, 100, 100};
  int32_t mode_ = kNumber;
  int32_t number_ = 0;
  std::string text_;
  DateTimeValue dateTime_;
  int current_ = 0;
  int32_t outcome_ = 0;
};

}  // namespace tuvo::viewer
