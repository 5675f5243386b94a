#include "setup/dialogs/setup_dialog.h"

#include <algorithm>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace tuvo::setup {
namespace {

// Enter runs the default button, Esc and the close box cancel, F1 is swallowed.
class DialogKeys : public QObject {
 public:
  explicit DialogKeys(SetupDialog& dialog, QObject* parent) : QObject(parent), dialog_(dialog) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      dialog_.OnCancel();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape) {
        dialog_.OnCancel();
        return true;
      }
      if (key == Qt::Key_F1) return true;
      // What the focused control did not take (an edit's Enter) is the
      // default button's, as in a dialog box.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        dialog_.OnOK();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  SetupDialog& dialog_;
};

}  // namespace

desk::Rect CentredOn(const desk::Rect& size, const desk::Rect& around, const desk::Rect& screen) {
  const int w = size.right - size.left, h = size.bottom - size.top;
  int x = around.left + ((around.right - around.left) - w) / 2;
  int y = around.top + ((around.bottom - around.top) - h) / 2;
  // A dialog wider than its parent (the camera view) stays on the screen:
  // pushed back from its right and bottom edges first, then from the left
  // and top, where its title and its picture begin.
  x = std::max(screen.left, std::min(x, screen.right - w));
  y = std::max(screen.top, std::min(y, screen.bottom - h));
  return {x, y, x + w, y + h};
}

int SetupDialog::Run(desk::Window* parent) {
  const desk::Rect around = parent != nullptr && parent->Exists() ? parent->WindowRect() : desk::Rect{0, 0, 1024, 768};
  desk::Rect screen = around;
  if (const QScreen* shown = QGuiApplication::primaryScreen()) {
    const QRect g = shown->availableGeometry();
    screen = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }
  DoModal(parent, CentredOn(DefaultRect(), around, screen));
  return result_;
}

void SetupDialog::OnInitDialog() {
  controls_.Attach(Widget());
  Widget()->installEventFilter(new DialogKeys(*this, Widget()));
  Build();
  LoadControls();
}

void SetupDialog::OnOK() {
  if (!SaveControls()) return;
  const std::string key = Check();
  if (!key.empty()) {
    Message(key);
    return;
  }
  Accepted();
  Finish(kIdOk);
}

void SetupDialog::Message(const std::string& key) const {
  app_.Message(app_.GetResString(key));
}

void SetupDialog::Finish(int code) {
  result_ = code;
  EndDialog(code);
}

int SetupDialog::Option(const char* name, int def, int minimum, int maximum) const {
  return app_.Option(name, def, minimum, maximum);
}

bool SetupDialog::ReadInt(int id, int& out) {
  const std::optional<int> value = controls_.Int(id);
  if (!value) {
    // The program's own words, as every other refusal (the text table).
    app_.Message(T("RES_ERR_INTEGER"));
    controls_.Focus(id);
    return false;
  }
  out = *value;
  return true;
}

void SetupDialog::AddOkCancel(const desk::Rect& ok, const desk::Rect& cancel, const std::string& okText) {
  QPushButton* okButton = controls_.AddButton(kIdOk, okText, ok);
  okButton->setDefault(true);
  QObject::connect(okButton, &QPushButton::clicked, [this] { OnOK(); });
  QPushButton* cancelButton = controls_.AddButton(kIdCancel, T("RES_CANCEL"), cancel);
  QObject::connect(cancelButton, &QPushButton::clicked, [this] { OnCancel(); });
}

}  // namespace tuvo::setup
