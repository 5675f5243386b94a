#pragma once
// Points, sizes, rectangles and colours as the window and drawing calls take
// them. A rectangle keeps its right and bottom edge outside the area it
// covers (so width = right - left), as the drawing calls expect.
#include <cstdint>

namespace tuvo::desk {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static Rect FromSize(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

// 8-bit channels; alpha 255 is opaque (the translucent fills of the picture
// overlays give a lower one).
struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;
  bool operator==(const Color&) const = default;
};

constexpr Color Rgb(int r, int g, int b, int a = 255) {
  return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
}

// The hollow brush: a window background that lets its parent show through.
inline constexpr Color kHollow = Rgb(0, 0, 0, 0);

}  // namespace tuvo::desk
