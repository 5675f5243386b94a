#pragma once
// The custom-drawn trackbar: range, position and selection with its own
// thumb and channel drawing in shades of the thumb colour; a left-button
// release jumps to the step under the mouse. The viewer's panels keep
// theirs hidden; the bitmap slider keeps one as its (never shown) store of
// range and position.
#include "platform/desktop/window.h"

namespace tuvo::viewer {

// One step of 51 lighter or darker where the component stays in range.
desk::Color LighterShade(desk::Color c);
desk::Color DarkerShade(desk::Color c);
// Each component halfway between, truncated.
desk::Color Blend(desk::Color a, desk::Color b);

class CKColorTrackBar : public desk::Window {
 public:
  enum Style : int { kBoth = 0, kTop = 1, kBottom = 2 };
  CKColorTrackBar() = default;
  ~CKColorTrackBar() override { Destroy(); }

  void SetRange(int minimum, int maximum) { minimum_ = minimum; maximum_ = std::max(minimum, maximum); SetPos(pos_); }
  int RangeMin() const { return minimum_; }
  int RangeMax() const { return maximum_; }
  // Clamped to the range.
  void SetPos(int position);
  int GetPos() const { return pos_; }
  void SetSelection(int start, int end) { selStart_ = start; selEnd_ = end; Invalidate(); }
  void SetThumbStyle(int style) { style_ = style; }
  void SetThumbColor(desk::Color color) { thumb_ = color; }
  desk::Color ThumbColor() const { return thumb_; }
  // The step a release at client x jumps to.
  int PositionFromX(int x) const;

 protected:
  void OnPaint(desk::Painter& painter) override;
  void OnMouse(const desk::MouseInput& input) override;

 private:
  int minimum_ = 0, maximum_ = 100, pos_ = 0;
  int selStart_ = 0, selEnd_ = 0;
  int style_ = kBottom;
  bool pressed_ = false;
  desk::Color thumb_ = desk::Rgb(212, 208, 200);     // button face
  desk::Color channel_ = desk::Rgb(255, 255, 255);   // window
  desk::Color selection_ = desk::Rgb(10, 36, 106);   // highlight
};

}  // namespace tuvo::viewer
