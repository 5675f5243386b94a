#include "setup/app/setup_prompts.h"

#include <QApplication>
#include <QMessageBox>

#include "setup/app/system_pass_dlg.h"

namespace tuvo::setup {
namespace {
QString Title() { return QApplication::applicationName(); }
}  // namespace

SetupPrompts WindowPrompts() {
  SetupPrompts prompts;
  prompts.ok = [](const std::string& text) {
    QMessageBox::information(nullptr, Title(), QString::fromStdString(text), QMessageBox::Ok);
  };
  prompts.yesNo = [](const std::string& text) {
    return QMessageBox::question(nullptr, Title(), QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No) !=
           QMessageBox::No;
  };
  prompts.password = [ok = prompts.ok](const std::string& expected, const std::string& prompt,
                                       const std::string& wrong, const std::string& cancel) {
    CSystemPassDlg dialog(expected, prompt, wrong, cancel);
    dialog.alert = ok;
    return dialog.DoModal(nullptr, desk::Rect{300, 300, 592, 410}) == CSystemPassDlg::kOk;
  };
  return prompts;
}

}  // namespace tuvo::setup
