#pragma once
// Dialogs: top-level windows with an init step, run modally on a nested
// event loop (DoModal returns the code given to EndDialog) or modelessly.
#include "platform/desktop/window.h"

class QEventLoop;

namespace tuvo::desk {

class Dialog : public Window {
 public:
  // Makes the dialog window, runs OnInitDialog and, unless that already
  // ended the dialog, shows it and handles events until EndDialog. The
  // window is gone when it returns. -1 when the window cannot be made.
  int DoModal(Window* parent, const Rect& rect);
  // A modeless dialog: made, initialised and shown; it ends with Destroy.
  bool CreateModeless(Window* parent, const Rect& rect);
  // Ends a modal dialog with `result` (also from inside OnInitDialog);
  // hides a modeless one.
  void EndDialog(int result);
  bool IsModal() const { return modal_; }

 protected:
  virtual void OnInitDialog() {}
  bool IsDialogWindow() const override { return true; }

 private:
  bool modal_ = false;
  bool ended_ = false;
  int result_ = 0;
  QEventLoop* loop_ = nullptr;
};

}  // namespace tuvo::desk
