/*
 * Draws and operates a drop-down list in a single window: the closed box is one item high, and
 * opening enlarges the same window to hold the rows below it. Mouse handling and painting both
 * count in itemHeight_, with the box as row 0, so they must change together.
 */
#include "viewer/panels/combo_list.h"

#include <algorithm>

#include "platform/desktop/painter.h"

namespace tuvo::viewer {

void ComboList::ResetContent() {
  items_.clear();
  selected_ = -1;
  Invalidate();
}

// An index outside the list clears the selection to -1 instead of failing.
void ComboList::SetCurSel(int index) {
  selected_ = (index >= 0 && index < GetCount()) ? index : -1;
  Invalidate();
}

void ComboList::Drop(bool open) {
  dropped_ = open;
  const desk::Rect at = WindowRect();
  // The extra 1 is the box itself: three items of height 20 need 80, unless droppedHeight_ is
  // smaller.
  const int height = open ? std::min(droppedHeight_, itemHeight_ * (1 + GetCount())) : itemHeight_;
  Move(desk::Rect::FromSize(at.left, at.top, at.Width(), height));
  if (open) BringToTop();
  Invalidate();
}

void ComboList::OnMouse(const desk::MouseInput& input) {
  if (input.action != desk::MouseAction::kDown || input.button != desk::MouseButton::kLeft) return;
  if (dropped_ && input.position.y >= itemHeight_) {
    // With height 20, a click at y = 45 gives 45 / 20 - 1 = 1, the second item.
    SetCurSel(input.position.y / itemHeight_ - 1);
    Drop(false);
  } else {
    Drop(!dropped_);
  }
}

void ComboList::OnPaint(desk::Painter& painter) {
  const desk::Rect client = ClientRect();
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  painter.SetTextColor(IsEnabled() ? desk::Rgb(0, 0, 0) : desk::Rgb(128, 128, 128));
  const desk::Rect box{0, 0, client.right, itemHeight_};
  painter.SetPen(desk::Rgb(120, 120, 120));
  painter.SetNullBrush();
  painter.Rectangle(box);
  painter.DrawText(SelectedText(), {4, 0, client.right - itemHeight_, itemHeight_},
                   desk::kTextLeft | desk::kTextVCenter | desk::kTextSingleLine | desk::kTextEndEllipsis);
  painter.DrawText("\xE2\x96\xBC", {client.right - itemHeight_, 0, client.right, itemHeight_},  // ▼
                   desk::kTextCenter | desk::kTextVCenter | desk::kTextSingleLine);
  if (!dropped_) return;
  for (int i = 0; i < GetCount(); ++i) {
    const desk::Rect row{0, itemHeight_ * (i + 1), client.right, itemHeight_ * (i + 2)};
    if (i == selected_) painter.FillRect(row, desk::Rgb(51, 153, 255));
    painter.DrawText(items_[i], {4, row.top, row.right, row.bottom},
                     desk::kTextLeft | desk::kTextVCenter | desk::kTextSingleLine | desk::kTextEndEllipsis);
  }
}

}  // namespace tuvo::viewer
