/*
 * Runs a window as a dialog: EndDialog stores the result and a flag, and DoModal returns that
 * result after its nested loop, if one was needed, has ended.
 */
#include "platform/desktop/dialog.h"

#include <QEventLoop>
#include <QWidget>

namespace tuvo::desk {

int Dialog::DoModal(Window* parent, const Rect& rect) {
  if (Exists()) return -1;
  modal_ = true;
  ended_ = false;
  result_ = 0;
  if (!Create(parent, rect, 0, false)) {
    modal_ = false;
    return -1;
  }
  Widget()->setWindowModality(Qt::ApplicationModal);
  OnInitDialog();
  // EndDialog called inside OnInitDialog finds loop_ still null, so only ended_ tells that the
  // loop must not start.
  if (!ended_ && Exists()) {
    Show(true);
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  Destroy();
  modal_ = false;
  return result_;
}

bool Dialog::CreateModeless(Window* parent, const Rect& rect) {
  modal_ = false;
  ended_ = false;
  if (!Create(parent, rect, 0, false)) return false;
  OnInitDialog();
  if (!ended_) Show(true);
  return Exists();
}

void Dialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (loop_ != nullptr) {
    loop_->exit(0);
  } else if (!modal_) {
    Show(false);
  }
}

}  // namespace tuvo::desk
