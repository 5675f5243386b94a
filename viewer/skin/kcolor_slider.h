#pragma once
// The bitmap slider: a channel picture with a thumb picture over it; range
// and position live in an inner trackbar that is never shown. A press
// moves the thumb to the mouse, a drag follows it (the mouse is captured),
// and press, move and release are posted to the notify window.
#include <QImage>

#include "platform/desktop/window.h"

namespace tuvo::viewer {

class CKColorTrackBar;

class CKColorSlider : public desk::Window {
 public:
  CKColorSlider();
  ~CKColorSlider() override;

  // Makes the slider (a child of `parent` at `rect`) and its inner
  // trackbar; a disabled thumb id of 0 takes the thumb id. True on success.
  bool Create(desk::Window* parent, const desk::Rect& rect, desk::Window* notify, int id, int channelBitmap,
              int thumbBitmap, int disabledThumbBitmap);
  using desk::Window::Create;
  void SetRange(int minimum, int maximum, int redraw = 1);
  void SetPos(int position);
  void GetRange(int& minimum, int& maximum) const;
  int GetPos() const;

  bool Dragging() const { return dragging_; }
  // Where the thumb was last drawn, in client pixels.
  desk::Rect ThumbRect() const { return thumbRect_; }
  int ChannelBitmapId() const { return channelId_; }
  int ThumbBitmapId() const { return thumbId_; }
  int DisabledThumbBitmapId() const { return disabledThumbId_; }
  // The position a press at client x would choose (the pixel mapping).
  int PositionFromX(int x) const;
  int PaintCount() const { return paints_; }
  // The thumb picture of the latest drawing (0 before any).
  int DrawnThumbBitmap() const { return drawnThumb_; }

 protected:
  void OnPaint(desk::Painter& painter) override;
  void OnSize(int width, int height) override;
  void OnMouse(const desk::MouseInput& input) override;

 private:
  void Map();
  void RedrawNow();
  void Notify(uint32_t message);
  bool FromMouse(int x);  // true when the position changed

  desk::WindowHandle notify_ = 0;
  std::unique_ptr<CKColorTrackBar> inner_;
  bool dragging_ = false;
  int channelId_ = 0, thumbId_ = 0, disabledThumbId_ = 0;
  QImage channel_, thumb_, disabledThumb_;
  desk::Rect client_, channelRect_, thumbRect_;
  int minimum_ = 0, maximum_ = 100;
  int lastPosition_ = 0;
  int thumbOffset_ = 0;
  int positions_ = 0;
  double pixelsPerStep_ = 0;
  int paints_ = 0;
  int drawnThumb_ = 0;
};

}  // namespace tuvo::viewer
