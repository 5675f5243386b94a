/*
 * Converts between client pixels and positions with a scale that Map derives from the range and
 * the channel width. SetRange and OnSize both call Map, so the scale follows either change;
 * OnPaint places the thumb with it and PositionFromX reads the mouse with it. A press sets
 * dragging_, moves count only while it is set, and the release clears it.
 */
#include "viewer/skin/kcolor_slider.h"

#include <cmath>

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/painter.h"
#include "viewer/skin/kcolor_trackbar.h"
#include "viewer/skin/skin_messages.h"

namespace tuvo::viewer {

CKColorSlider::CKColorSlider() : inner_(std::make_unique<CKColorTrackBar>()) {}

// Defined here because the header only forward-declares the trackbar, and unique_ptr needs the
// complete type to delete it.
CKColorSlider::~CKColorSlider() { Destroy(); }

bool CKColorSlider::Create(desk::Window* parent, const desk::Rect& rect, desk::Window* notify, int id,
                           int channelBitmap, int thumbBitmap, int disabledThumbBitmap) {
  notify_ = notify != nullptr ? notify->Handle() : 0;
  channelId_ = channelBitmap;
  thumbId_ = thumbBitmap;
  disabledThumbId_ = disabledThumbBitmap == 0 ? thumbBitmap : disabledThumbBitmap;
  // The pictures are fetched before the window is created, since OnSize takes its margins from the
  // thumb's width.
  channel_ = desk::Bitmaps::Get(channelId_);
  thumb_ = desk::Bitmaps::Get(thumbId_);
  disabledThumb_ = desk::Bitmaps::Get(disabledThumbId_);
  if (!desk::Window::Create(parent, rect, id, true)) return false;
  // The trackbar is a child of this window, so it can only be made once this window exists.
  return inner_->Create(this, rect, id, false);
}

void CKColorSlider::SetRange(int minimum, int maximum, int) {
  inner_->SetRange(minimum, maximum);
  Map();
  RedrawNow();
}

void CKColorSlider::SetPos(int position) {
  inner_->SetPos(position);
  RedrawNow();
}

void CKColorSlider::GetRange(int& minimum, int& maximum) const {
  minimum = inner_->RangeMin();
  maximum = inner_->RangeMax();
}

int CKColorSlider::GetPos() const { return inner_->GetPos(); }

// A range of 0 to 10 over a 200 pixel channel gives 11 positions, 20 pixels apart.
void CKColorSlider::Map() {
  int minimum = inner_->RangeMin();
  int maximum = inner_->RangeMax();
  if (minimum < 0) {
    maximum -= minimum;
    minimum = 0;
  }
  positions_ = maximum - minimum + 1;
  const int channelWidth = channelRect_.Width();
  pixelsPerStep_ = maximum > minimum ? static_cast<double>(channelWidth) / (maximum - minimum) : 0;
  thumbOffset_ = (client_.Width() - channelWidth) / 2;
  minimum_ = minimum;
  maximum_ = maximum;
}

void CKColorSlider::OnSize(int width, int height) {
  client_ = {0, 0, width, height};
  // Half a thumb is kept free at each end, so the thumb's centre can reach both ends of the
  // channel. A 20 pixel thumb in a 220 pixel client leaves a channel of 200 and a thumbOffset_ of
  // 10.
  const int t = thumb_.width() / 2;
  channelRect_ = {client_.left + t, client_.top, client_.right - t, client_.bottom};
  Map();
}

// Rounds to the nearest step, with half a step at each end going to the end positions. For 0 to 10
// at 20 pixels a step and an offset of 10, x = 75 gives d = 65 and floor(75 / 20) = 3; d below 10
// gives 0 and d above 190 gives 10.
int CKColorSlider::PositionFromX(int x) const {
  const double d = x - thumbOffset_;
  if (d < pixelsPerStep_ / 2) return minimum_;
  if (d > (positions_ - 1.5) * pixelsPerStep_) return maximum_;
  return static_cast<int>(std::floor((d + pixelsPerStep_ / 2) / pixelsPerStep_));
}

bool CKColorSlider::FromMouse(int x) {
  lastPosition_ = GetPos();
  inner_->SetPos(PositionFromX(x));
  return GetPos() != lastPosition_;
}

void CKColorSlider::RedrawNow() {
  Invalidate();
  UpdateNow();
}

void CKColorSlider::Notify(uint32_t message) {
  if (notify_ != 0) desk::PostMessage(notify_, message, Handle(), 0);
}

void CKColorSlider::OnMouse(const desk::MouseInput& input) {
  if (input.button == desk::MouseButton::kLeft &&
      (input.action == desk::MouseAction::kDown || input.action == desk::MouseAction::kDoubleClick)) {
    dragging_ = true;
    if (FromMouse(input.position.x)) RedrawNow();
    // Sent after the new position is stored, and also when the press changed nothing.
    Notify(kWmKColorSliderLBtnDown);
  } else if (input.action == desk::MouseAction::kMove && dragging_) {
    if (FromMouse(input.position.x)) RedrawNow();
    Notify(kWmKColorSliderMouseMove);
  } else if (input.button == desk::MouseButton::kLeft && input.action == desk::MouseAction::kUp && dragging_) {
    dragging_ = false;
    Notify(kWmKColorSliderLBtnUp);
  }
}

void CKColorSlider::OnPaint(desk::Painter& painter) {
  ++paints_;
  // Without a channel picture the thumb is not drawn either, and thumbRect_ and drawnThumb_ keep
  // their last values.
  if (channelId_ == 0 || channel_.isNull()) return;
  const desk::Rect client = ClientRect();
  painter.StretchBlt(client, channel_, desk::Rect::FromSize(0, 0, channel_.width(), channel_.height()));
  const int x = static_cast<int>(std::floor(GetPos() * pixelsPerStep_));
  const int w = thumb_.width() / 2;
  thumbRect_ = {x - w + thumbOffset_, 0, x + w + thumbOffset_, channel_.height()};
  const QImage& thumb = IsEnabled() ? thumb_ : disabledThumb_;
  drawnThumb_ = IsEnabled() ? thumbId_ : disabledThumbId_;
  if (!thumb.isNull()) {
    painter.StretchBlt(thumbRect_, thumb, desk::Rect::FromSize(0, 0, thumb_.width(), thumb_.height()));
  }
}

}  // namespace tuvo::viewer
