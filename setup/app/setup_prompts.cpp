/*
 * Fills SetupPrompts with functions that each open a modal window and return once it is answered.
 * The functions own what they need, so the struct can be copied freely.
 */
#include "setup/app/setup_prompts.h"

#include <QApplication>

#include "setup/app/setup_message_box.h"
#include "setup/app/system_pass_dlg.h"

namespace tuvo::setup {
namespace {
QString Title() { return QApplication::applicationName(); }
// Over the window the installer works in, not wherever the screen puts it.
QWidget* Owner() { return QApplication::activeWindow(); }
}  // namespace

SetupPrompts WindowPrompts() {
  SetupPrompts prompts;
  prompts.ok = [](const std::string& text) {
    SetupMessageBox box(SetupMessageBox::Kind::kInformation, Title(), QString::fromStdString(text), Owner());
    box.exec();
  };
  // The pair is shared with the lambda below, so captions filled in later, through any copy of the
  // struct, appear in the next question.
  prompts.yesNoCaptions = std::make_shared<std::pair<std::string, std::string>>();
  prompts.yesNo = [captions = prompts.yesNoCaptions](const std::string& text) {
    SetupMessageBox box(SetupMessageBox::Kind::kQuestion, Title(), QString::fromStdString(text), Owner());
    box.SetCaptions(QString::fromStdString(captions->first), QString::fromStdString(captions->second));
    // Closing the box or pressing Esc counts as No.
    return box.exec() == QDialog::Accepted;
  };
  // Copies ok as it is now: it must be assigned above, and replacing prompts.ok later does not
  // change this alert.
  prompts.password = [ok = prompts.ok](const std::string& expected, const std::string& prompt,
                                       const std::string& wrong, const std::string& cancel) {
    CSystemPassDlg dialog(expected, prompt, wrong, cancel);
    dialog.alert = ok;
    return dialog.DoModal(nullptr, desk::Rect{300, 300, 592, 410}) == CSystemPassDlg::kOk;
  };
  return prompts;
}

}  // namespace tuvo::setup
