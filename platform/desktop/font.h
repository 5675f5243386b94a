#pragma once
// A font as the window and drawing calls name it: a face, a size in pixels
// or points, and the style bits of the picture overlays (1 bold, 2 italic,
// 4 underline, 8 strikeout).
#include <string>

class QFont;

namespace tuvo::desk {

enum FontStyle : int { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeout = 8 };

struct Font {
  enum class Unit { kPixel, kPoint };
  std::string face;  // empty: the default sans face
  double size = 12;  // in `unit`
  Unit unit = Unit::kPixel;
  int style = 0;  // FontStyle bits

  bool operator==(const Font&) const = default;
};

QFont ToQFont(const Font& font);

}  // namespace tuvo::desk
