#pragma once
// Small helpers of the panels: the skin set-up of a button or static in one
// call, local time through the clock seam, and the date-time texts.
#include <array>
#include <string>

#include "platform/desktop/geometry.h"
#include "viewer/records/date_time_value.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

struct Rgb3 {
  int r = 0, g = 0, b = 0;
};

// Bitmaps in the order normal, on, pressed, disabled, blink.
struct BtnSkin {
  BtnSkin(int t, std::array<int, 5> b) : type(t), bitmaps(b) {}
  BtnSkin(int t, std::array<int, 5> b, Rgb3 o, Rgb3 f, Rgb3 d)
      : type(t), bitmaps(b), colours(true), on(o), off(f), disabled(d) {}
  int type = 0;
  std::array<int, 5> bitmaps{};
  bool colours = false;  // false leaves the button's default caption colours
  Rgb3 on, off, disabled;
};

// A four-bitmap run from X: disabled X, normal X+1, on X+2, pressed X+3.
inline std::array<int, 5> Four(int x) { return {x + 1, x + 2, x + 3, x, 0}; }
// A run without an on picture: disabled X, normal X+1, pressed X+2.
inline std::array<int, 5> NoOn(int x) { return {x + 1, 0, x + 2, x, 0}; }

// Makes the button a child of `parent` at `rect` (x, y, width, height) with
// its skin and the parent as the receiver of its notifications.
bool MakeButton(CKColorBtn& button, desk::Window& parent, int id, const desk::Rect& rect, const BtnSkin& skin,
                const std::string& caption = {}, bool visible = true);
// Makes a skin static with a text colour (second colour black) and an
// optional background picture.
bool MakeStatic(CKColorStatic& label, desk::Window& parent, int id, const desk::Rect& rect, Rgb3 colour,
                int bitmap = 0, const std::string& text = {}, bool visible = true);

// The present local time (through the framework's clock).
DateTimeValue NowLocal();
// A moment `seconds` later (earlier when negative); null stays null.
DateTimeValue AddSeconds(const DateTimeValue& time, int64_t seconds);
// strftime-like for the fields of a valid value: %Y %m %d %H %M %S.
std::string FormatTime(const DateTimeValue& time, const std::string& format);
// `atol` rules: optional blanks and sign, then leading digits; none gives 0.
long AtoL(const std::string& text);

}  // namespace tuvo::viewer
