/*
 * Keeps a fill width and a set of gradient bands as ready numbers, and paints from them. A new
 * range or position goes through Recompute and a new colour through RecomputeBands. A resize runs
 * both, because both results scale with the client width.
 */
#include "viewer/skin/kcolor_progress.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/desktop/painter.h"

namespace tuvo::viewer {

void CKColorProgress::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  Recompute();
  Invalidate();
  UpdateNow();
}

void CKColorProgress::SetPos(int position) {
  position_ = (position < minimum_ || position > maximum_) ? 0 : position;
  Recompute();
  Invalidate();
  UpdateNow();
}

void CKColorProgress::SetStartColor(desk::Color color) {
  start_ = color;
  RecomputeBands();
}

void CKColorProgress::SetEndColor(desk::Color color) {
  end_ = color;
  RecomputeBands();
}

std::string CKColorProgress::ValueText() const {
  return std::to_string(position_) + (percent_ ? "%" : "");
}

// With a range of 0 to 100, position 25 in a 200 pixel bar gives a fill of 50. Infinity stands in
// for the division by zero.
void CKColorProgress::Recompute() {
  const double width = ClientRect().Width();
  // A maximum of 0 fills the whole bar.
  fillWidth_ = maximum_ == 0 ? std::numeric_limits<double>::infinity()
                             : static_cast<double>(position_) / maximum_ * width;
}

void CKColorProgress::RecomputeBands() {
  const int dr = end_.r - start_.r, dg = end_.g - start_.g, db = end_.b - start_.b;
  // The largest component difference sets the count, so no component moves by more than one from
  // band to band. Yellow (255, 255, 0) to magenta (255, 0, 255) gives 255 bands with steps 0, -1
  // and 1.
  bands_ = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
  if (bands_ > 0) {
    bandWidth_ = static_cast<double>(ClientRect().Width()) / bands_;
    stepR_ = static_cast<double>(dr) / bands_;
    stepG_ = static_cast<double>(dg) / bands_;
    stepB_ = static_cast<double>(db) / bands_;
  } else {
    bandWidth_ = stepR_ = stepG_ = stepB_ = 0;
  }
}

void CKColorProgress::OnSize(int, int) {
  Recompute();
  RecomputeBands();
}

void CKColorProgress::OnPaint(desk::Painter& painter) {
  const desk::Rect client = ClientRect();
  painter.FillRect(client, back_);
  // Infinity cannot be converted to int, so the solid branch needs this cap.
  const double fill = std::min(fillWidth_, 1e9);
  if (bands_ == 0) {
    painter.FillRect({client.left, client.top, client.left + static_cast<int>(fill), client.bottom}, start_);
  } else {
    for (int i = 0; i < bands_; ++i) {
      // Both edges use the same formula, so a band starts exactly where the last one ended. With
      // more bands than pixels some are empty: at 0.39 pixels each, band 0 runs from 0 to 0.
      const int left = static_cast<int>(std::floor(i * bandWidth_));
      const int right = static_cast<int>(std::floor((i + 1) * bandWidth_));
      const desk::Color c = desk::Rgb(static_cast<int>(start_.r + i * stepR_), static_cast<int>(start_.g + i * stepG_),
                                      static_cast<int>(start_.b + i * stepB_));
      painter.FillRect({left, client.top, right, client.bottom + 1}, c);
      // The first band whose right edge passes the fill is the last to show.
      if (right > fill) {
        painter.FillRect({right, client.top, client.right, client.bottom + 1}, back_);
        break;
      }
    }
  }
  if (showText_) {
    painter.SetBkMode(desk::BackgroundMode::kTransparent);
    painter.SetTextColor(text_);
    painter.DrawText(ValueText(), client, desk::kTextCenter | desk::kTextVCenter | desk::kTextSingleLine);
  }
}

}  // namespace tuvo::viewer
