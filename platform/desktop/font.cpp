#include "platform/desktop/font.h"

#include <QFont>
#include <cmath>

namespace tuvo::desk {

QFont ToQFont(const Font& font) {
  // Arial is not installed; its metric twin stands in, as it would for a
  // skin that names it.
  QString face = font.face.empty() || font.face == "Arial" ? QStringLiteral("Liberation Sans")
                                                           : QString::fromStdString(font.face);
  QFont out(face);
  const double size = std::max(1.0, std::abs(font.size));
  if (font.unit == Font::Unit::kPoint) {
    out.setPointSizeF(size);
  } else {
    out.setPixelSize(static_cast<int>(std::lround(size)));
  }
  out.setBold((font.style & kFontBold) != 0);
  out.setItalic((font.style & kFontItalic) != 0);
  out.setUnderline((font.style & kFontUnderline) != 0);
  out.setStrikeOut((font.style & kFontStrikeout) != 0);
  return out;
}

}  // namespace tuvo::desk
