#pragma once
// The Qt widget behind a Window: forwards painting, sizing, mouse and keys
// to its owner and tells it when the widget goes.
#include <QWidget>

namespace tuvo::desk {

class Window;

class WindowWidget : public QWidget {
 public:
  WindowWidget(Window* owner, QWidget* parent, Qt::WindowFlags flags);
  ~WindowWidget() override;
  Window* Owner() const { return owner_; }
  void Forget() { owner_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Mouse(QMouseEvent* event, int action);
  // The release of the last left-button press will not come to `root` or a
  // widget inside it (a modal dialog blocks it, or it was disabled or
  // hidden): the window that took the press ends it.
  static void CancelPressWithin(QWidget* root);
  Window* owner_;
};

}  // namespace tuvo::desk
