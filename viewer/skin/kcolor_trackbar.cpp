/*
 * Holds a range, a position and a selection, and derives both the drawing and the mouse mapping
 * from them. A press only darkens the thumb; the release works out the step and passes it to
 * SetPos, which clamps it and asks for a repaint.
 */
#include "viewer/skin/kcolor_trackbar.h"

#include <algorithm>

#include "platform/desktop/painter.h"

namespace tuvo::viewer {

// Each component is judged alone and left as it is when it would pass 255: (212, 208, 200) becomes
// (212, 208, 251).
desk::Color LighterShade(desk::Color c) {
  auto up = [](uint8_t v) { return v + 51 <= 255 ? v + 51 : v; };
  return desk::Rgb(up(c.r), up(c.g), up(c.b));
}

// A component of 51 becomes 0, while 50 stays 50.
desk::Color DarkerShade(desk::Color c) {
  auto down = [](uint8_t v) { return v >= 51 ? v - 51 : v; };
  return desk::Rgb(down(c.r), down(c.g), down(c.b));
}

desk::Color Blend(desk::Color a, desk::Color b) {
  return desk::Rgb((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2);
}

void CKColorTrackBar::SetPos(int position) {
  // std::clamp needs minimum_ <= maximum_; SetRange ensures it by raising a smaller maximum, then
  // calls this to bring the old position into the new range.
  pos_ = std::clamp(position, minimum_, maximum_);
  Invalidate();
}

int CKColorTrackBar::PositionFromX(int x) const {
  const double w = ClientRect().Width();
  // Leaves before the division by an empty range.
  if (maximum_ <= minimum_) return minimum_;
  const double s = w / (maximum_ - minimum_);
  if (x < s / 2) return minimum_;
  if (x > w - s / 2) return maximum_;
  // For 0 to 10 over 200 pixels a step is 20 wide: x = 65 gives 55 / 20, truncated to 2, plus 1
  // for the first half step, so 3.
  return minimum_ + static_cast<int>((x - s / 2) / s) + 1;
}

void CKColorTrackBar::OnMouse(const desk::MouseInput& input) {
  if (input.button != desk::MouseButton::kLeft) return;
  if (input.action == desk::MouseAction::kDown) {
    pressed_ = true;
  } else if (input.action == desk::MouseAction::kUp) {
    pressed_ = false;
    SetPos(PositionFromX(input.position.x));
  }
  Invalidate();
}

void CKColorTrackBar::OnPaint(desk::Painter& painter) {
  const desk::Rect client = ClientRect();
  const bool horizontal = client.Width() >= client.Height();
  const bool hasSelection = selStart_ < selEnd_;
  // Channel.
  desk::Rect channel = horizontal ? desk::Rect{8, client.Height() / 2 - 2, client.right - 8, client.Height() / 2 + 2}
                                  : desk::Rect{client.Width() / 2 - 2, 8, client.Width() / 2 + 2, client.bottom - 8};
  if (hasSelection) {
    if (horizontal) { channel.left += 1; channel.right -= 1; } else { channel.top += 1; channel.bottom -= 1; }
  }
  painter.SetPen(DarkerShade(thumb_));
  painter.SetBrush(IsEnabled() ? channel_ : thumb_);
  painter.Rectangle(channel);
  if (hasSelection && maximum_ > minimum_) {
    const double span = maximum_ - minimum_;
    // For a range of 0 to 100 and a channel from 9 to 191, a selection of 25 to 50 is filled from
    // 54 to 100.
    const int a = channel.left + static_cast<int>((selStart_ - minimum_) / span * channel.Width());
    const int b = channel.left + static_cast<int>((selEnd_ - minimum_) / span * channel.Width());
    painter.FillRect({a, channel.top + 1, b, channel.bottom - 1}, selection_);
  }
  // Thumb.
  const double span = std::max(1, maximum_ - minimum_);
  // The 8 pixel margins match the channel's ends. Position 50 of 0 to 100 in a 200 pixel client
  // puts the centre at 100 and the thumb from 95 to 106.
  const int centre = 8 + static_cast<int>((pos_ - minimum_) / span * (client.Width() - 16));
  const desk::Rect thumb{centre - 5, 2, centre + 6, client.bottom - 2};
  const desk::Color fill = pressed_ ? DarkerShade(thumb_) : thumb_;
  painter.SetPen(desk::Rgb(0, 0, 0));
  painter.SetBrush(fill);
  painter.Rectangle(thumb);
  // The light and dark grip lines are left out on a disabled trackbar.
  if (IsEnabled() && thumb.Width() > 5) {
    painter.SetPen(LighterShade(fill));
    painter.MoveTo(thumb.left + 3, thumb.top + 4);
    painter.LineTo(thumb.left + 3, thumb.bottom - 4);
    painter.SetPen(DarkerShade(fill));
    painter.MoveTo(thumb.left + 6, thumb.top + 4);
    painter.LineTo(thumb.left + 6, thumb.bottom - 4);
  }
}

}  // namespace tuvo::viewer
