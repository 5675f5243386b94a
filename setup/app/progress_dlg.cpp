/*
 * Shows the transfer's progress while holding the main window disabled from constructor to
 * destructor. The window is created hidden, Start sets the range and shows it, and each Step moves
 * the bar by one.
 */
#include "setup/app/progress_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

namespace tuvo::setup {

CProgressDlg::CProgressDlg(desk::Window* mainWindow) : main_(mainWindow) {
  if (main_ != nullptr) main_->Enable(false);
  CreateModeless(main_, desk::Rect{0, 0, 360, 110});
  Show(false);
}

CProgressDlg::~CProgressDlg() {
  Destroy();
  // The main window may have been destroyed meanwhile, so it is enabled only if it still exists.
  if (main_ != nullptr && main_->Exists()) {
    main_->Enable(true);
    main_->Activate();
  }
}

void CProgressDlg::OnInitDialog() {
  bar_ = new QProgressBar(Widget());
  bar_->setGeometry(20, 20, 320, 24);
  text_ = new QLabel(Widget());
  text_->setGeometry(20, 56, 320, 30);
  text_->setAlignment(Qt::AlignCenter);
}

void CProgressDlg::Start(const std::string& title, int steps) {
  if (!Exists()) return;
  bar_->setRange(0, steps);
  bar_->setValue(0);
  Widget()->setWindowTitle(QString::fromStdString(title));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    Widget()->move(area.center() - Widget()->rect().center());
  }
  Show(true);
}

void CProgressDlg::Step(const std::string& text) {
  // Counted even without a window, so Steps() stays right.
  ++count_;
  if (!Exists()) return;
  text_->setText(QString::fromStdString(text));
  bar_->setValue(count_);
  UpdateNow();
  if (main_ != nullptr && main_->Exists()) main_->UpdateNow();
  // Repaints and posted work run here, but mouse and key input stays queued, which is why
  // OnSetStart drops mouse input afterwards.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace tuvo::setup
