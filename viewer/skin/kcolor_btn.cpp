#include "viewer/skin/kcolor_btn.h"

#include "platform/clock/clock.h"
#include "platform/desktop/bitmaps.h"
#include "platform/desktop/painter.h"
#include "viewer/skin/skin_messages.h"
#include "viewer/skin/skin_text.h"

namespace tuvo::viewer {

void CKColorBtn::SetType(int type) { type_ = (type >= 0 && type <= 2) ? type : 0; }

void CKColorBtn::SetState(int state) {
  const bool changed = state != state_;
  if (forceDisable_ == 1) {
    state_ = 0;
  } else if (state == 0 || state == 1) {
    state_ = state;
  } else if (state == 2) {
    state_ = type_ == 1 ? 2 : 0;
  } else {
    state_ = 0;
  }
  if (changed) RedrawNow();
}

void CKColorBtn::Blink(int) {
  if (state_ != 2) return;
  blinkPhase_ = 1 - blinkPhase_;
  RedrawNow();
}

void CKColorBtn::SetForceDisable(int flag) {
  const bool changed = flag != forceDisable_;
  if (flag == 1) {
    state_ = 0;
    desk::Window::Enable(false);
  }
  forceDisable_ = flag;
  if (changed) RedrawNow();
}

void CKColorBtn::Enable(bool enable) {
  desk::Window::Enable(enable);
  if (forceDisable_ == 1) desk::Window::Enable(false);
}

void CKColorBtn::OnCancelMode() {
  // The release of this press never comes: the press disabled or hid its
  // own button (Last on the last page) or opened a modal dialog (the keypad
  // of the time entry). The press ends as if the button had been let go
  // beside it: no click, but the owner hears the release, so that what the
  // press started (a camera's focus or iris) stops.
  if (down_) Release(false);
}

void CKColorBtn::SetCaption(const std::string& text) {
  caption_ = text;
  SetText(text);
}

int CKColorBtn::SetTextFont(const std::string& face, int size, int style) {
  fontFace_ = face;
  fontSize_ = size;
  fontStyle_ = style;
  return 0;
}

int CKColorBtn::SetTextColorOn(int r, int g, int b, int r2, int g2, int b2) {
  onColor_ = SkinColor(r, g, b);
  onColor2_ = SkinColor(r2, g2, b2);
  return 0;
}

int CKColorBtn::SetTextColorOff(int r, int g, int b, int r2, int g2, int b2) {
  offColor_ = SkinColor(r, g, b);
  offColor2_ = SkinColor(r2, g2, b2);
  return 0;
}

int CKColorBtn::SetTextColorDisable(int r, int g, int b, int r2, int g2, int b2) {
  disabledColor_ = SkinColor(r, g, b);
  disabledColor2_ = SkinColor(r2, g2, b2);
  return 0;
}

void CKColorBtn::SetBitmaps(int normal, int on, int pressed, int disabled, int blink) {
  normalBitmap_ = normal;
  onBitmap_ = on;
  pressedBitmap_ = pressed;
  disabledBitmap_ = disabled;
  blinkBitmap_ = blink;
}

int CKColorBtn::SetNotify(int flag, desk::Window* window) {
  if (window != nullptr) {
    notify_ = flag;
    notifyWindow_ = window->Handle();
  } else {
    notify_ = 0;
    notifyWindow_ = 0;
  }
  return 0;
}

CKColorBtn::Face CKColorBtn::CurrentFace() const {
  if (pressing_ || (pressed_ && type_ == 2)) return {pressedBitmap_, onColor_};
  if (!IsEnabled()) return {disabledBitmap_, disabledColor_};
  if (state_ == 1) return {onBitmap_, onColor_};
  if (state_ == 2) return blinkPhase_ == 1 ? Face{onBitmap_, onColor_} : Face{blinkBitmap_, offColor_};
  return {normalBitmap_, offColor_};
}

void CKColorBtn::RedrawNow() {
  ++redraws_;
  FitTo(CurrentFace().bitmap);
  Invalidate();
  UpdateNow();
}

void CKColorBtn::DrawBitmap(desk::Painter& painter, int id, const desk::Rect& rect) {
  if (id == 0) return;
  const QImage image = desk::Bitmaps::Get(id);
  if (image.isNull()) return;  // an id without a picture draws nothing
  painter.BitBlt(rect.left, rect.top, std::min(rect.Width(), image.width()), std::min(rect.Height(), image.height()),
                 image, 0, 0);
}

void CKColorBtn::FitTo(int id) {
  if (id == 0) return;
  const QImage image = desk::Bitmaps::Get(id);
  if (image.isNull()) return;
  const desk::Rect at = WindowRect();
  if (at.Width() != image.width() || at.Height() != image.height()) {
    Move(desk::Rect::FromSize(at.left, at.top, image.width(), image.height()));
  }
}

void CKColorBtn::DrawText(desk::Painter& painter, const desk::Rect& rect, desk::Color color) {
  if (caption_.empty()) caption_ = Text();
  DrawCaption(painter, rect, caption_, fontFace_, GetFont().face, fontSize_, fontStyle_, color, 1);
}

void CKColorBtn::OnPaint(desk::Painter& painter) {
  const desk::Rect client = ClientRect();
  if (pressing_) {
    // The face of the press itself, shown before the owner hears of it.
    DrawBitmap(painter, pressedBitmap_, client);
    DrawText(painter, {client.left + 1, client.top + 1, client.right + 1, client.bottom + 1}, onColor_);
    return;
  }
  if (pressed_) {
    DrawBitmap(painter, pressedBitmap_, client);
    DrawText(painter, {client.left + 2, client.top + 1, client.right, client.bottom}, onColor_);
    if (type_ == 2) return;
  }
  const Face face = CurrentFace();
  DrawBitmap(painter, face.bitmap, client);
  DrawText(painter, client, face.color);
}

void CKColorBtn::Press() {
  pressing_ = true;
  RedrawNow();
  // The pressed face stays in sight for a moment: the user-interface thread
  // waits on purpose, as the operator expects from a touch screen.
  Clock::SleepMs(kPressHoldMs);
  pressing_ = false;
  if (notify_ == 1 && notifyWindow_ != 0) desk::PostMessage(notifyWindow_, kWmKColorBtnLBtnDown, Handle(), 0);
  down_ = true;
  pressed_ = true;
  // A pressed button takes the keyboard focus, as a standard button does:
  // the keys that follow reach its panel (the camera-control panel's
  // numeric pad, Enter and Backspace).
  SetFocus();
  RedrawNow();
}

void CKColorBtn::Release(bool inside) {
  if (notify_ == 1 && notifyWindow_ != 0) desk::PostMessage(notifyWindow_, kWmKColorBtnLBtnUp, Handle(), 0);
  // Clicks made while the press held the thread are dropped.
  DropQueuedMouseInput();
  down_ = false;
  pressed_ = false;
  RedrawNow();
  if (inside && Parent() != nullptr) {
    desk::SendMessage(Parent()->Handle(), kWmCommand, Id(), static_cast<intptr_t>(Handle()));
  }
}

void CKColorBtn::OnMouse(const desk::MouseInput& input) {
  if (input.button == desk::MouseButton::kLeft &&
      (input.action == desk::MouseAction::kDown || input.action == desk::MouseAction::kDoubleClick)) {
    Press();
  } else if (input.button == desk::MouseButton::kLeft && input.action == desk::MouseAction::kUp) {
    if (down_) Release(ClientRect().Contains(input.position));
  } else if (input.action == desk::MouseAction::kMove && down_) {
    const bool inside = ClientRect().Contains(input.position);
    if (inside != pressed_) {
      pressed_ = inside;
      RedrawNow();
    }
  }
}

void CKColorBtn::OnKey(int virtualKey, bool down) {
  if (down && Parent() != nullptr) desk::SendMessage(Parent()->Handle(), kWmKeyDown, virtualKey, 0);
}

}  // namespace tuvo::viewer
