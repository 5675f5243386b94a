#pragma once
// A host window standing in for the main dialog, the skin pictures of the
// panels, and a press of a skin button as its owner receives it.
#include <QColor>
#include <QImage>
#include <QPainter>

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/skin_messages.h"
#include "viewer/skin/tests/skin_test_support.h"

namespace tuvo::viewer::test {

// The main window's stand-in: a dark 1024 x 768 window.
class Host : public desk::Window {
 protected:
  desk::Color BackgroundColor() const override { return desk::Rgb(40, 44, 48); }
};

// The skin pictures the build made, as the program reads them.
void UseBuiltSkin();

// What a press of `button` sends its owner (the press notification,
// handled at once).
inline void PressNotify(desk::Window& owner, const CKColorBtn& button) {
  desk::SendMessage(owner.Handle(), kWmKColorBtnLBtnDown, static_cast<intptr_t>(button.Handle()), 0);
}
inline void ReleaseNotify(desk::Window& owner, const CKColorBtn& button) {
  desk::SendMessage(owner.Handle(), kWmKColorBtnLBtnUp, static_cast<intptr_t>(button.Handle()), 0);
}

}  // namespace tuvo::viewer::test
