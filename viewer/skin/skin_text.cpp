#include "viewer/skin/skin_text.h"

#include <QFontDatabase>
#include <QString>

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

namespace {

// The longest head of `text` that, followed by an ellipsis, fits the box in
// wrapped lines; cut after a word where the last line has a space.
std::string FittingHead(const desk::Painter& painter, const std::string& text, const desk::Rect& box, unsigned flags) {
  const QString q = QString::fromStdString(text);
  const QString ellipsis = QStringLiteral("\u2026");
  auto fits = [&](int n) {
    const std::string head = (q.left(n).trimmed() + ellipsis).toStdString();
    return painter.MeasureTextIn(head, box, flags).Height() <= box.Height();
  };
  int low = 0, high = static_cast<int>(q.size());  // fits(low) is assumed, fits(high) is known false
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    (fits(middle) ? low : high) = middle;
  }
  QString head = q.left(low);
  const int lineStart = static_cast<int>(head.lastIndexOf(QLatin1Char('\n'))) + 1;
  const int space = static_cast<int>(head.lastIndexOf(QLatin1Char(' ')));
  if (space > lineStart) head = head.left(space);
  return (head.trimmed() + ellipsis).toStdString();
}

}  // namespace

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
  const unsigned align = alignment == 0 ? desk::kTextLeft : alignment == 2 ? desk::kTextRight : desk::kTextCenter;
  const unsigned wrapped = align | desk::kTextWordBreak;
  // Words wrap into as many lines as the box holds, and line breaks break;
  // "&" is a character like any other.
  std::string shown = text;
  desk::Rect used = painter.MeasureTextIn(shown, box, wrapped);
  const int lineHeight = painter.MeasureTextIn("Ag", box, align | desk::kTextSingleLine).Height();
  if (used.Height() > box.Height() && lineHeight > 0 && box.Height() >= 2 * lineHeight) {
    // Too long for the box: the lines that fit, the last cut with an ellipsis.
    shown = FittingHead(painter, text, box, wrapped);
    used = painter.MeasureTextIn(shown, box, wrapped);
  }
  if (used.Height() <= box.Height()) {
    const int top = box.top + (box.Height() - used.Height()) / 2;
    painter.DrawText(shown, {box.left, top, box.right, top + used.Height()}, wrapped);
  } else {
    // A box of one line: the text on it, cut at a word with an ellipsis.
    painter.DrawText(text, box, align | desk::kTextVCenter | desk::kTextSingleLine | desk::kTextWordEllipsis);
  }
  painter.SetFont(before);
}

}  // namespace tuvo::viewer
