/*
 * Keeps the field's value in the window text and redraws it whole in the field's own colours.
 * Typed characters arrive in OnChar and are checked against the limit; key presses arrive in
 * OnKey, which handles Backspace itself and hands the rest to the parent. A password changes only
 * what ShownText gives the painter, not the stored text.
 */
#include "viewer/skin/kcolor_edit.h"

#include <QString>

#include "platform/desktop/key_state.h"
#include "platform/desktop/painter.h"
#include "viewer/skin/skin_messages.h"
#include "viewer/skin/skin_text.h"

namespace tuvo::viewer {

void CKColorEdit::SetLogFont(const desk::Font& font) {
  if (font_) return;
  font_ = font;
  SetFont(font);
}

int CKColorEdit::SetTextColor(int r, int g, int b, int r2, int g2, int b2) {
  text_ = SkinColor(r, g, b);
  text2_ = SkinColor(r2, g2, b2);
  return 0;
}

int CKColorEdit::SetBackColor(int r, int g, int b, int r2, int g2, int b2) {
  back_ = SkinColor(r, g, b);
  back2_ = SkinColor(r2, g2, b2);
  return 0;
}

std::string CKColorEdit::ShownText() const {
  const std::string text = Text();
  if (!password_) return text;
  // One "*" per character, not per byte.
  return std::string(static_cast<size_t>(QString::fromStdString(text).size()), '*');
}

// The focus is taken first, so the parent's handler for kWmEditFocus runs when the field already
// has the keyboard.
void CKColorEdit::SetFocus() {
  desk::Window::SetFocus();
  if (password_) Invalidate();
  if (Parent() != nullptr) desk::SendMessage(Parent()->Handle(), kWmEditFocus, Id(), static_cast<intptr_t>(Handle()));
}

void CKColorEdit::OnPaint(desk::Painter& painter) {
  const desk::Rect client = ClientRect();
  painter.FillRect(client, back_);
  if (font_) painter.SetFont(*font_);
  painter.SetTextColor(text_);
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  painter.DrawText(ShownText(), client, desk::kTextCenter | desk::kTextVCenter);
}

void CKColorEdit::OnMouse(const desk::MouseInput& input) {
  if (input.action == desk::MouseAction::kDown && input.button == desk::MouseButton::kLeft) SetFocus();
}

bool CKColorEdit::OnChar(const std::string& typed) {
  if (readOnly_) return false;  // the key goes on to the parent
  // The limit counts characters, as the field shows them.
  const QString text = QString::fromStdString(Text());
  // Input that would pass the limit is dropped whole, not cut to fit: with a limit of 4, "123"
  // takes "4" and then refuses "5". The refused key still counts as handled and does not reach the
  // parent.
  const QString more = QString::fromStdString(typed);
  if (static_cast<size_t>(text.size() + more.size()) <= limit_) SetText((text + more).toStdString());
  Invalidate();
  return true;
}

void CKColorEdit::OnKey(int virtualKey, bool down) {
  if (!down) return;
  // In a read-only field Backspace falls through to the parent like other keys.
  if (!readOnly_ && virtualKey == desk::kVkBack) {
    // One character off, not one byte of it.
    QString text = QString::fromStdString(Text());
    if (!text.isEmpty()) text.chop(1);
    SetText(text.toStdString());
    Invalidate();
    return;
  }
  if (Parent() != nullptr) desk::SendMessage(Parent()->Handle(), kWmKeyDown, virtualKey, 0);
}

}  // namespace tuvo::viewer
