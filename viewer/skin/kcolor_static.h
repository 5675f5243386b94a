#pragma once
// The skin static: a text (the window text, else its own text field) drawn
// with the caption drawing, over a background picture stretched to the
// control when one is set.
#include <QImage>
#include <string>

#include "platform/desktop/window.h"

namespace tuvo::viewer {

class CKColorStatic : public desk::Window {
 public:
  CKColorStatic() = default;
  ~CKColorStatic() override { Destroy(); }

  int SetTextFont(const std::string& face, int size, int style);
  int SetTextColor(int r, int g, int b, int r2, int g2, int b2);
  int SetBackColor(int r, int g, int b, int r2, int g2, int b2);
  int SetBitmap(int id);
  // alignment 0 left, 1 centred, 2 right (others centre); redraws at once.
  int SetText(const std::string& text, int alignment);
  using desk::Window::SetText;

  int Alignment() const { return alignment_; }
  desk::Color TextColor() const { return textColor_; }
  int BitmapId() const { return bitmapId_; }
  // The text the next drawing shows.
  std::string ShownText() const;
  // The colour drawn where the static has no picture; by default none, so
  // the text lies on what is under the static.
  void SetUnderColor(desk::Color color) { under_ = color; }

 protected:
  void OnPaint(desk::Painter& painter) override;
  // A static takes no mouse input: a click goes to what lies under it.
  void OnCreate() override;
  desk::Color BackgroundColor() const override { return under_; }

 private:
  std::string fontFace_;
  int fontSize_ = 10;
  int fontStyle_ = 0;
  std::string text_;
  desk::Color textColor_ = desk::Rgb(255, 255, 255);
  desk::Color backColor_ = desk::Rgb(0, 0, 0);
  desk::Color textColor2_, backColor2_;
  int bitmapId_ = 0;
  QImage bitmap_;
  int alignment_ = 1;
  desk::Color under_ = desk::kHollow;
};

}  // namespace tuvo::viewer
