#pragma once
// The skin button: a face picture chosen by state (off, on, blinking,
// pressed, disabled) with a caption drawn over it in the state's colour.
// It reports the left button's press and release to its owner by posted
// messages and its click to its parent as a command; it never changes its
// own state (the owner sets on, off and blinking and drives the blink).
#include <array>
#include <string>

#include "platform/desktop/window.h"

namespace tuvo::viewer {

class CKColorBtn : public desk::Window {
 public:
  CKColorBtn() = default;
  ~CKColorBtn() override { Destroy(); }

  void SetType(int type);
  int GetType() const { return type_; }
  void SetState(int state);
  int GetState() const { return state_; }
  void Blink(int ignored = 0);
  int BlinkPhase() const { return blinkPhase_; }
  void SetForceDisable(int flag);
  // While forced disabled the button stays disabled whatever its owner enables.
  void Enable(bool enable);
  int ForceDisable() const { return forceDisable_; }
  void SetCaption(const std::string& text);
  const std::string& Caption() const { return caption_; }
  int SetTextFont(const std::string& face, int size, int style);
  int SetTextColorOn(int r, int g, int b, int r2, int g2, int b2);
  int SetTextColorOff(int r, int g, int b, int r2, int g2, int b2);
  int SetTextColorDisable(int r, int g, int b, int r2, int g2, int b2);
  void SetBitmaps(int normal, int on, int pressed, int disabled, int blink);
  // The five ids in the order of SetBitmaps.
  std::array<int, 5> BitmapIds() const {
    return {normalBitmap_, onBitmap_, pressedBitmap_, disabledBitmap_, blinkBitmap_};
  }
  int SetNotify(int flag, desk::Window* window);

  // What the next drawing shows (tests and screenshots): the bitmap id and
  // the caption colour of the face on top.
  struct Face {
    int bitmap = 0;
    desk::Color color;
  };
  Face CurrentFace() const;
  // How many times the button asked to be redrawn at once.
  int RedrawCount() const { return redraws_; }
  // The size the owner placed the button at (before a picture resized it):
  // the size its pictures are drawn for.
  desk::Rect PlacedRect() const { return placed_; }
  // Milliseconds the press shows the pressed face before it is reported.
  static constexpr int kPressHoldMs = 200;

 protected:
  void OnCreate() override { placed_ = WindowRect(); }
  void OnPaint(desk::Painter& painter) override;
  void OnMouse(const desk::MouseInput& input) override;
  void OnKey(int virtualKey, bool down) override;
  void OnCancelMode() override;
  // Round corners of a face show what lies under the button.
  desk::Color BackgroundColor() const override { return desk::kHollow; }

 private:
  void RedrawNow();
  void DrawBitmap(desk::Painter& painter, int id, const desk::Rect& rect);
  // The window takes the size of the picture it shows.
  void FitTo(int id);
  void DrawText(desk::Painter& painter, const desk::Rect& rect, desk::Color color);
  void Press();
  void Release(bool inside);

  desk::Rect placed_;
  int type_ = 0;
  int state_ = 0;
  int blinkPhase_ = 1;
  int forceDisable_ = 0;
  std::string caption_;
  std::string fontFace_;
  int fontSize_ = 10;
  int fontStyle_ = 1;
  desk::Color onColor_ = desk::Rgb(30, 30, 30);
  desk::Color offColor_ = desk::Rgb(220, 220, 220);
  desk::Color disabledColor_ = desk::Rgb(255, 255, 255);
  desk::Color onColor2_, offColor2_, disabledColor2_;
  int onBitmap_ = 0;
  int normalBitmap_ = 0;
  int pressedBitmap_ = 0;
  int disabledBitmap_ = 0;
  int blinkBitmap_ = 0;
  int notify_ = 0;
  desk::WindowHandle notifyWindow_ = 0;
  bool down_ = false;     // left button held since a press on the button
  bool pressed_ = false;  // held and over the button: the pressed face
  bool pressing_ = false; // the press face drawn before the press is reported
  int redraws_ = 0;
};

}  // namespace tuvo::viewer
