#include "setup/app/setup_prompts.h"

#include <QApplication>
#include <QAbstractButton>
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
  prompts.yesNoCaptions = std::make_shared<std::pair<std::string, std::string>>();
  prompts.yesNo = [captions = prompts.yesNoCaptions](const std::string& text) {
    QMessageBox box(QMessageBox::Question, Title(), QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
    if (!captions->first.empty()) box.button(QMessageBox::Yes)->setText(QString::fromStdString(captions->first));
    if (!captions->second.empty()) box.button(QMessageBox::No)->setText(QString::fromStdString(captions->second));
    return box.exec() != QMessageBox::No;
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
