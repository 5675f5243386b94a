#pragma once
// Helpers of the skin and panel tests: mouse input as the window system
// delivers it, messages caught by an owner window, plain skin pictures.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/desktop/bitmaps.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/window.h"

namespace tuvo::viewer::test {

inline void Mouse(desk::Window& window, QEvent::Type type, int x, int y) {
  const QPointF at(x, y);
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, window.Widget()->mapToGlobal(at), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(window.Widget(), &event);
}
inline void Press(desk::Window& w, int x = 2, int y = 2) { Mouse(w, QEvent::MouseButtonPress, x, y); }
inline void Release(desk::Window& w, int x = 2, int y = 2) { Mouse(w, QEvent::MouseButtonRelease, x, y); }
inline void MoveTo(desk::Window& w, int x, int y) { Mouse(w, QEvent::MouseMove, x, y); }
inline void Click(desk::Window& w) {
  Press(w);
  Release(w);
}

// A top-level window that records the messages it gets.
class Owner : public desk::Window {
 public:
  std::vector<desk::WindowMessage> messages;
  int Count(uint32_t id) const {
    int n = 0;
    for (const auto& m : messages) n += m.id == id ? 1 : 0;
    return n;
  }

 protected:
  intptr_t OnMessage(const desk::WindowMessage& message) override {
    messages.push_back(message);
    return 0;
  }
};

// A plain picture of `size` for each id (so that faces have a size).
inline void PutPicture(int id, int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  desk::Bitmaps::Put(id, image);
}

// The press of a skin button holds the thread for a moment; tests run
// the clock fast so that it passes at once.
struct FastClock {
  FastClock() { Clock::SetScale(1000); }
  ~FastClock() { Clock::Reset(); }
};

}  // namespace tuvo::viewer::test
