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
                 const std::string& windowFace, int sizePoints, int style, desk::Color color, int alignment, bool wrap) {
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
  const unsigned align = alignment == 0 ? desk::kTextLeft : alignment == 2 ? desk::kTextRight : desk::kTextCenter;
  if (wrap) {
    const desk::Rect used = painter.MeasureTextIn(text, box, align | desk::kTextWordBreak);
    if (used.Height() <= box.Height()) {
      const int top = box.top + (box.Height() - used.Height()) / 2;
      painter.DrawText(text, {box.left, top, box.right, top + used.Height()}, align | desk::kTextWordBreak);
      painter.SetFont(before);
      return;
    }
  }
  painter.DrawText(text, box, align | desk::kTextVCenter | desk::kTextSingleLine | desk::kTextWordEllipsis);
  painter.SetFont(before);
}

}  // namespace tuvo::viewer
