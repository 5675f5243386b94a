/*
 * Shows a modal box with an OK button through Qt, or hands the text to a hook when one is set; the
 * setter and the box function share that hook through one function-local static.
 */
#include "viewer/shell/message_box.h"

#include <QMessageBox>
#include <QString>

#include "platform/desktop/window.h"

namespace tuvo::viewer {

namespace {
std::function<void(const std::string&)>& Hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
}  // namespace

void SetMessageBoxHook(std::function<void(const std::string&)> hook) { Hook() = std::move(hook); }

void ShowMessageBox(desk::Window* owner, const std::string& text, const std::string& caption, BoxIcon icon) {
  // Setting an empty function brings the boxes back.
  if (Hook()) {
    Hook()(text);
    return;
  }
  QMessageBox box(icon == BoxIcon::kWarning ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                  owner ? owner->Widget() : nullptr);
  box.exec();
}

}  // namespace tuvo::viewer
