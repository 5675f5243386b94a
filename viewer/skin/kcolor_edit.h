#pragma once
// The skin edit field: its own colours and font, the text centred, a
// password field shown as one "*" per character. Read-only fields take no
// typing; others take every printable character typed, up to their limit.
#include <optional>
#include <string>

#include "platform/desktop/font.h"
#include "platform/desktop/window.h"

namespace tuvo::viewer {

class CKColorEdit : public desk::Window {
 public:
  CKColorEdit() = default;
  ~CKColorEdit() override { Destroy(); }

  // Takes the font of the first call only.
  void SetLogFont(const desk::Font& font);
  int SetTextColor(int r, int g, int b, int r2, int g2, int b2);
  int SetBackColor(int r, int g, int b, int r2, int g2, int b2);

  void SetPasswordStyle(bool on) { password_ = on; Invalidate(); }
  bool IsPassword() const { return password_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  void SetLimitText(size_t limit) { limit_ = limit; }
  size_t LimitText() const { return limit_; }
  // What the field shows ("*" per character for a password field).
  std::string ShownText() const;
  const std::optional<desk::Font>& LogFont() const { return font_; }
  // Gives the field the keyboard and tells the parent.
  void SetFocus();

 protected:
  void OnPaint(desk::Painter& painter) override;
  desk::Color BackgroundColor() const override { return back_; }
  void OnMouse(const desk::MouseInput& input) override;
  void OnKey(int virtualKey, bool down) override;
  bool OnChar(const std::string& text) override;

 private:
  std::optional<desk::Font> font_;
  desk::Color text_ = desk::Rgb(255, 255, 255);
  desk::Color back_ = desk::Rgb(0, 0, 0);
  desk::Color text2_, back2_;
  bool password_ = false;
  bool readOnly_ = false;
  size_t limit_ = 30000;
};

}  // namespace tuvo::viewer
