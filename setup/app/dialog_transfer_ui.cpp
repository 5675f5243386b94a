#include "setup/app/dialog_transfer_ui.h"

#include <QApplication>
#include <QKeyEvent>

namespace tuvo::setup {
namespace {

constexpr quint32 kLeftShiftScanCode = 50;  // X11 key code of Shift_L
bool leftShift = false;                     // UI thread only

class LeftShiftFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Shift && key->nativeScanCode() == kLeftShiftScanCode) {
        leftShift = event->type() == QEvent::KeyPress;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void InstallLeftShiftTracking() {
  if (qApp != nullptr) qApp->installEventFilter(new LeftShiftFilter(qApp));
}

bool IsLeftShiftDown() { return leftShift; }

void DialogTransferUi::StartProgress(const std::string& title, int steps) {
  progress_ = std::make_unique<CProgressDlg>(main_);
  progress_->Start(title, steps);
}

void DialogTransferUi::Step(const std::string& text) {
  if (progress_) progress_->Step(text);
}

void DialogTransferUi::Message(const std::string& text) {
  if (prompts_.ok) prompts_.ok(text);
}

bool DialogTransferUi::LeftShiftDown() { return IsLeftShiftDown(); }

}  // namespace tuvo::setup
