/*
 * Keeps one down flag per virtual-key code, 0 to 255, fed by an event filter on the application
 * object. Key and mouse events that reach a widget are translated to a code, stored as down or up,
 * and then passed on unchanged. IsKeyDown reads the flags with atomic loads, so another thread can
 * ask while the user-interface thread writes. Until InstallKeyStateTracking has run, the flags
 * keep their initial false.
 */
#include "platform/desktop/key_state.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <array>
#include <atomic>

namespace tuvo::desk {
namespace {

// Written on the UI thread, read from any.
std::array<std::atomic<bool>, 256> gDown{};

}  // namespace

int VirtualKeyOfKey(const QKeyEvent& event) {
  const int qtKey = event.key();
  const bool keypad = (event.modifiers() & Qt::KeypadModifier) != 0;
  // Tested before the plain digits, because Qt gives both the same key value and tells them apart
  // by the modifier: keypad 5 becomes 0x60 + 5 = 0x65, top-row 5 stays 0x35.
  if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return kVkNumpad0 + (qtKey - Qt::Key_0);
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
  switch (qtKey) {
    case Qt::Key_Backspace: return kVkBack;
    case Qt::Key_Tab: return kVkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kVkReturn;
    case Qt::Key_Shift: return kVkShift;
    case Qt::Key_Control: return kVkControl;
    case Qt::Key_Alt: return kVkMenu;
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_Space: return kVkSpace;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    case Qt::Key_Delete: return kVkDelete;
    default: return -1;
  }
}

namespace {

int VirtualKeyOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return kVkLButton;
    case Qt::RightButton: return kVkRButton;
    case Qt::MiddleButton: return kVkMButton;
    default: return -1;
  }
}

void Set(int key, bool down) {
  // Keys without a code arrive as -1 and are dropped here, so callers need no check of their own.
  if (key >= 0 && key < static_cast<int>(gDown.size())) gDown[key].store(down);
}

// Which Shift key it was, by the key symbol the window system reports
// (X11's Shift_L and Shift_R), not by a scan code that depends on the
// keyboard; -1 when the platform does not say.
int SideOfShift(const QKeyEvent& key) {
  constexpr quint32 kShiftL = 0xffe1;
  constexpr quint32 kShiftR = 0xffe2;
  if (key.nativeVirtualKey() == kShiftL) return kVkLShift;
  if (key.nativeVirtualKey() == kShiftR) return kVkRShift;
  return -1;
}

class KeyStateFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Input goes to widgets; the events other threads post go elsewhere and
    // are not read here.
    if (!watched->isWidgetType()) return QObject::eventFilter(watched, e);
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(e);
        // A held key can repeat as pairs of release and press; taking those would make it read as
        // up for moments while it is still down.
        if (!key->isAutoRepeat()) {
          const bool down = e->type() == QEvent::KeyPress;
          Set(VirtualKeyOfKey(*key), down);
          if (key->key() == Qt::Key_Shift) Set(SideOfShift(*key), down);
        }
        break;
      }
      case QEvent::MouseButtonPress:
      // The second press of a double click arrives as this type, so leaving it out would show the
      // button as up while held.
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(e);
        Set(VirtualKeyOf(mouse->button()), e->type() != QEvent::MouseButtonRelease);
        break;
      }
      default: break;
    }
    return QObject::eventFilter(watched, e);
  }
};

}  // namespace

bool IsKeyDown(int virtualKey) {
  return virtualKey >= 0 && virtualKey < static_cast<int>(gDown.size()) && gDown[virtualKey].load();
}

void ClearKeyState() {
  for (auto& key : gDown) key.store(false);
}

void InstallKeyStateTracking() {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(new KeyStateFilter(app));
}

}  // namespace tuvo::desk
