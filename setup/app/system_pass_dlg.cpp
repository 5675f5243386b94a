/*
 * Asks for a password and returns kOk from DoModal only after Matches has accepted the typed text.
 * The OK button and Enter both go through OnOk; Cancel ends the dialog directly.
 */
#include "setup/app/system_pass_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "framework/values/cipher/password_hash.h"

namespace tuvo::setup {

CSystemPassDlg::CSystemPassDlg(std::string expected, std::string prompt, std::string wrong, std::string cancel)
    : expected_(std::move(expected)), prompt_(std::move(prompt)), wrong_(std::move(wrong)), cancel_(std::move(cancel)) {}

bool CSystemPassDlg::Matches(const std::string& typed) const {
  // An empty stored password is matched by empty input alone and never reaches VerifyPassword;
  // with one stored, the verdict is VerifyPassword's.
  return expected_.empty() ? typed.empty() : VerifyPassword(typed, expected_);
}

void CSystemPassDlg::OnInitDialog() {
  QWidget* w = Widget();
  w->setWindowFlag(Qt::Window, true);  // its own task-bar button
  w->setWindowTitle(QStringLiteral("Maral Setup"));
  auto* label = new QLabel(QString::fromStdString(prompt_), w);  // 1172
  label->setGeometry(16, 12, 260, 20);
  edit_ = new QLineEdit(w);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setGeometry(16, 36, 260, 24);
  auto* ok = new QPushButton(QStringLiteral("OK"), w);
  ok->setGeometry(110, 72, 80, 26);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromStdString(cancel_), w);
  cancel->setGeometry(196, 72, 80, 26);
  QObject::connect(ok, &QPushButton::clicked, [this] { OnOk(); });
  // returnPressed comes from the edit field, so Enter works there without relying on the default
  // button.
  QObject::connect(edit_, &QLineEdit::returnPressed, [this] { OnOk(); });  // Enter is the OK button's
  QObject::connect(cancel, &QPushButton::clicked, [this] { EndDialog(kCancel); });
  edit_->setFocus();
}

void CSystemPassDlg::OnOk() {
  // Without an edit field the typed text is taken as empty, which passes only if Matches accepts
  // an empty string.
  const std::string typed = edit_ != nullptr ? edit_->text().toStdString() : std::string();
  if (!Matches(typed)) {
    // The prompt stays open with the text as typed; there is no limit.
    if (alert) alert(wrong_);
    return;
  }
  EndDialog(kOk);
}

}  // namespace tuvo::setup
