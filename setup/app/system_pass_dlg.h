#pragma once
// The start-up prompt for the system password; it stays open until the
// password matches or Cancel.
#include <functional>
#include <string>

#include "platform/desktop/dialog.h"

class QLineEdit;
class QLabel;

namespace tuvo::setup {

class CSystemPassDlg : public desk::Dialog {
 public:
  static constexpr int kDialogId = 170;
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;
  CSystemPassDlg(std::string expected, std::string prompt, std::string wrong, std::string cancelCaption);
  // The OK button's check: true when `typed` is the password (the stored
  // value may be a salted hash, or an older file's text).
  bool Matches(const std::string& typed) const;
  void OnOk();
  QLineEdit* Edit() const { return edit_; }
  // The wrong-password box (tests answer it).
  std::function<void(const std::string&)> alert;

 protected:
  void OnInitDialog() override;

 private:
  std::string expected_, prompt_, wrong_, cancel_;
  QLineEdit* edit_ = nullptr;  // 1095
};

}  // namespace tuvo::setup
