#include "viewer/skin/skin_text.h"

#include <QFontDatabase>

namespace tuvo::viewer {

desk::Color SkinColor(int red, int green, int blue) {
  auto part = [](int v) { return ((v % 256) + 256) % 256; };
  return desk::Rgb(part(red), part(green), part(blue));
}

std::string CaptionFamily(const std::string& face, const std::string& windowFace) {
  const std::string& wanted = face.empty() ? windowFace : face;
  // "Arial" is served by its metric twin (the desktop layer's font mapping).
  if (wanted == "Arial") return wanted;
  if (!wanted.empty() && QFontDatabase::hasFamily(QString::fromStdString(wanted))) return wanted;
  return {};  // the generic sans family
}

void DrawCaption(desk::Painter& painter, const desk::Rect& rect, const std::string& text, const std::string& face,
                 const std::string& windowFace, int sizePoints, int style, desk::Color color, int alignment) {
  if (text.empty()) return;
  desk::Font font;
  font.face = CaptionFamily(face, windowFace);
  font.size = sizePoints;
  font.unit = desk::Font::Unit::kPoint;
  font.style = style;
  const desk::Font before = painter.GetFont();
  painter.SetFont(font);
  painter.SetTextAntialias(true);
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  color.a = 255;
  painter.SetTextColor(color);
  const desk::Rect box{rect.left + 1, rect.top, rect.right - 1, rect.bottom};
  unsigned flags = desk::kTextVCenter | desk::kTextSingleLine | desk::kTextWordEllipsis;
  flags |= alignment == 0 ? desk::kTextLeft : alignment == 2 ? desk::kTextRight : desk::kTextCenter;
  painter.DrawText(text, box, flags);
  painter.SetFont(before);
}

}  // namespace tuvo::viewer
