/*
 * Draws onto the caller's image through one QPainter that lives as long as this object, so the
 * image must outlive it. The pen, brush, font, colours and current position are kept in members.
 * Shape and line calls put the stored pen on the QPainter before drawing; pixel and text calls
 * borrow it for their own colour and put it back, and the blits work between save and restore.
 * DrawText and MeasureTextIn share Alignment and Laid, so a measured rectangle follows the same
 * layout as the drawn text.
 */
#include "platform/desktop/painter.h"

#include <QFontMetrics>
#include <QPolygon>

namespace tuvo::desk {

Painter::Painter(QImage& target) : target_(target), painter_(&target_), pen_(Qt::black), brush_(Qt::white) {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setFont(ToQFont(font_));
}

void Painter::FillRect(const Rect& rect, Color color) {
  if (rect.IsEmpty()) return;
  painter_.fillRect(Inner(rect), Q(color));
}

void Painter::SetPixels(const std::vector<Point>& points, Color color) {
  QPolygon inside;
  inside.reserve(static_cast<qsizetype>(points.size()));
  for (const Point& p : points) {
    if (p.x >= 0 && p.y >= 0 && p.x < target_.width() && p.y < target_.height()) inside << QPoint(p.x, p.y);
  }
  painter_.setPen(QPen(Q(color), 1));
  painter_.drawPoints(inside);
  painter_.setPen(pen_);
}

void Painter::SetPixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= target_.width() || y >= target_.height()) return;
  painter_.setPen(QPen(Q(color), 1));
  painter_.drawPoint(x, y);
  painter_.setPen(pen_);
}

Color Painter::GetPixel(int x, int y) const {
  // Outside the image the answer is Color's default, opaque black, which a caller cannot tell from
  // a real black pixel.
  if (x < 0 || y < 0 || x >= target_.width() || y >= target_.height()) return {};
  const QColor c = target_.pixelColor(x, y);
  return Rgb(c.red(), c.green(), c.blue(), c.alpha());
}

void Painter::SetPen(Color color, int width, PenStyle style) {
  if (style == PenStyle::kNull) {
    pen_ = QPen(Qt::NoPen);
    return;
  }
  // Zero and negative widths are raised to 1, since Qt takes 0 as a cosmetic pen.
  pen_ = QPen(Q(color), std::max(1, width));
  pen_.setStyle(style == PenStyle::kDash ? Qt::DashLine : style == PenStyle::kDot ? Qt::DotLine : Qt::SolidLine);
}

void Painter::SetBrush(Color color) { brush_ = QBrush(Q(color)); }

void Painter::SetNullBrush() { brush_ = QBrush(Qt::NoBrush); }

void Painter::Rectangle(const Rect& rect) {
  if (rect.IsEmpty()) return;
  painter_.setPen(pen_);
  painter_.setBrush(brush_);
  // With a one-pixel pen Qt draws the right and bottom outline at x + width and y + height, so one
  // is taken off: a rect from 0 to 10 gives width 9, and the outline falls on columns 0 and 9.
  painter_.drawRect(QRect(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1));
}

void Painter::Ellipse(const Rect& rect) {
  if (rect.IsEmpty()) return;
  painter_.setPen(pen_);
  painter_.setBrush(brush_);
  painter_.drawEllipse(QRect(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1));
}

void Painter::MoveTo(int x, int y) { current_ = QPoint(x, y); }

void Painter::LineTo(int x, int y) {
  const QPoint end(x, y);
  if (end != current_ && pen_.style() != Qt::NoPen) {
    // The end point belongs to the next line: stop one pixel short of it.
    const QPoint delta = end - current_;
    const int steps = std::max(std::abs(delta.x()), std::abs(delta.y()));
    // Stops one step short along the longer axis: from (0, 0) to (4, 2) there are 4 steps, so the
    // line ends at (3, 1.5). The points differ here, so steps is at least 1 and the division is
    // valid.
    const QPointF last = QPointF(current_) + QPointF(delta) * (static_cast<double>(steps - 1) / steps);
    painter_.setPen(pen_);
    // For adjacent points last equals the start, so a single point is drawn instead of a line
    // without length.
    if (steps == 1) {
      painter_.drawPoint(current_);
    } else {
      painter_.drawLine(QPointF(current_), last);
    }
  }
  // Moves on even when nothing was drawn, so a null pen still advances the position.
  current_ = end;
}

void Painter::SetTextAntialias(bool on) {
  textAntialias_ = on;
  painter_.setRenderHint(QPainter::TextAntialiasing, on);
  // The style strategy belongs to the font, so the current font is set again to take on the new
  // choice.
  SetFont(font_);
}

void Painter::SetFont(const Font& font) {
  font_ = font;
  QFont qfont = ToQFont(font_);
  if (!textAntialias_) qfont.setStyleStrategy(QFont::NoAntialias);
  painter_.setFont(qfont);
}

void Painter::TextOut(int x, int y, const std::string& text) {
  const QString q = QString::fromStdString(text);
  const QFontMetrics metrics(painter_.font());
  const QRect box(x, y, metrics.horizontalAdvance(q), metrics.height());
  if (backMode_ == BackgroundMode::kOpaque) painter_.fillRect(box, Q(backColor_));
  painter_.setPen(Q(textColor_));
  painter_.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, q);
  painter_.setPen(pen_);
}

int Painter::Alignment(unsigned flags) const {
  int align = (flags & kTextCenter) ? Qt::AlignHCenter : (flags & kTextRight) ? Qt::AlignRight : Qt::AlignLeft;
  // The vertical flags count with kTextSingleLine alone; other text starts at the top.
  if (flags & kTextSingleLine) {
    align |= (flags & kTextVCenter) ? Qt::AlignVCenter : (flags & kTextBottom) ? Qt::AlignBottom : Qt::AlignTop;
    align |= Qt::TextSingleLine;
  } else {
    align |= Qt::AlignTop;
    if (flags & kTextWordBreak) align |= Qt::TextWordWrap;
  }
  return align;
}

QString Painter::Laid(const std::string& text, const QRect& box, unsigned flags) const {
  QString q = QString::fromStdString(text);
  const bool ellipsis = (flags & (kTextWordEllipsis | kTextEndEllipsis)) != 0;
  // Word-broken text is not shortened unless kTextSingleLine is also set, since elidedText fits a
  // string to the width of one line.
  if (ellipsis && ((flags & kTextSingleLine) || !(flags & kTextWordBreak))) {
    q = QFontMetrics(painter_.font()).elidedText(q, Qt::ElideRight, std::max(0, box.width()));
  }
  return q;
}

int Painter::DrawText(const std::string& text, const Rect& rect, unsigned flags) {
  const QRect box = Inner(rect);
  const int align = Alignment(flags);
  const QString q = Laid(text, box, flags);
  const QRect used = QFontMetrics(painter_.font()).boundingRect(box, align, q);
  // Filled before the clip is set and cut to the box, so the background stays inside it even with
  // kTextNoClip.
  if (backMode_ == BackgroundMode::kOpaque) painter_.fillRect(used.intersected(box), Q(backColor_));
  painter_.save();
  if (!(flags & kTextNoClip)) painter_.setClipRect(box);
  painter_.setPen(Q(textColor_));
  painter_.drawText(box, align, q);
  painter_.restore();
  return used.height();
}

Rect Painter::MeasureTextIn(const std::string& text, const Rect& rect, unsigned flags) const {
  const QRect box = Inner(rect);
  const QRect used = QFontMetrics(painter_.font()).boundingRect(box, Alignment(flags), Laid(text, box, flags));
  return Rect::FromSize(used.x(), used.y(), used.width(), used.height());
}

void Painter::Polyline(const std::vector<Point>& points) {
  if (points.size() < 2 || pen_.style() == Qt::NoPen) return;
  QPolygon polygon;
  for (const Point& p : points) polygon << QPoint(p.x, p.y);
  QPen pen = pen_;
  // Set on a copy, so pen_ keeps its own join style for later shapes.
  pen.setJoinStyle(Qt::BevelJoin);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPolyline(polygon);
  painter_.setPen(pen_);
}

Size Painter::MeasureText(const std::string& text) const {
  const QFontMetrics metrics(painter_.font());
  const QString q = QString::fromStdString(text);
  return {metrics.horizontalAdvance(q), metrics.height()};
}

void Painter::BitBlt(int x, int y, int w, int h, const QImage& source, int sx, int sy) {
  if (w <= 0 || h <= 0 || source.isNull()) return;
  painter_.save();
  // Source mode copies the pixels with their alpha instead of blending them over the target.
  painter_.setCompositionMode(QPainter::CompositionMode_Source);
  painter_.drawImage(QPoint(x, y), source, QRect(sx, sy, w, h));
  painter_.restore();
}

void Painter::StretchBlt(const Rect& to, const QImage& source, const Rect& from, bool smooth) {
  if (to.IsEmpty() || from.IsEmpty() || source.isNull()) return;
  painter_.save();
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  painter_.drawImage(Inner(to), source, Inner(from));
  painter_.restore();
}

}  // namespace tuvo::desk
