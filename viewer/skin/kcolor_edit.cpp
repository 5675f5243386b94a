#include "viewer/skin/kcolor_edit.h"

#include <QWidget>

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

void CKColorEdit::SetFocus() {
  if (Widget() != nullptr) Widget()->setFocus();
  if (password_) Invalidate();
  if (Parent() != nullptr) desk::SendMessage(Parent()->Handle(), kWmEditFocus, Id(), static_cast<intptr_t>(Handle()));
}

bool CKColorEdit::HasFocus() const { return Widget() != nullptr && Widget()->hasFocus(); }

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

void CKColorEdit::OnKey(int virtualKey, bool down) {
  if (!down) return;
  if (!readOnly_) {
    std::string text = Text();
    char c = 0;
    if (virtualKey >= '0' && virtualKey <= '9') c = static_cast<char>(virtualKey);
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
      c = static_cast<char>(desk::IsKeyDown(desk::kVkShift) ? virtualKey : virtualKey - 'A' + 'a');
    }
    if (virtualKey == desk::kVkBack) {
      if (!text.empty()) text.pop_back();
      SetText(text);
      Invalidate();
      return;
    }
    if (c != 0) {
      if (text.size() < limit_) SetText(text + c);
      Invalidate();
      return;
    }
  }
  if (Parent() != nullptr) desk::SendMessage(Parent()->Handle(), kWmKeyDown, virtualKey, 0);
}

}  // namespace tuvo::viewer
