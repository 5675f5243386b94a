/*
 * Draws the gradient faces, flat frames and light plates that pictures are composed of, and builds
 * their fonts. The shapes are inset by half a pixel so that a one-pixel edge fills whole pixels
 * inside the given rectangle. They leave their own pen and brush set on the painter, so callers
 * must set theirs again afterwards.
 */
#include "viewer/skin/pictures/skin_style.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <cstring>

namespace tuvo::viewer::skin {

void DrawFace(QPainter& p, const QRectF& rect, const FaceColours& c, qreal radius) {
  const QRectF body = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(body.topLeft(), body.bottomLeft());
  fill.setColorAt(0, c.top);
  fill.setColorAt(1, c.bottom);
  p.setPen(QPen(c.edge, 1));
  p.setBrush(fill);
  p.drawRoundedRect(body, radius, radius);
  QColor shine = c.top.lighter(118);
  shine.setAlpha(150);
  p.setPen(QPen(shine, 1));
  // The highlight stops one radius short of each side, so it does not run into the rounded
  // corners.
  p.drawLine(QPointF(body.left() + radius, body.top() + 1.5),
             QPointF(body.right() - radius, body.top() + 1.5));
}

void DrawFrame(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& edge, qreal radius) {
  const QRectF body = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(edge, 1));
  p.setBrush(fill);
  p.drawRoundedRect(body, radius, radius);
  // The highlight derives from the fill, so it follows whatever colour the caller passes.
  p.setPen(QPen(fill.lighter(135), 1));
  p.drawLine(QPointF(body.left() + radius, body.top() + 1.5),
             QPointF(body.right() - radius, body.top() + 1.5));
}

void DrawPlate(QPainter& p, const QRectF& rect) {
  QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
  fill.setColorAt(0, kPlateTop);
  fill.setColorAt(1, kPlateBottom);
  p.setPen(QPen(QColor(220, 226, 232), 1));
  p.setBrush(fill);
  p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

QFont SkinFont(const char* family, int pixelSize, bool bold) {
  // Any name other than "gothic" selects the sans face. Sizing in pixels keeps the text
  // independent of the screen's resolution.
  QFont font(std::strcmp(family, "gothic") == 0 ? "IPAGothic" : "Liberation Sans");
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace tuvo::viewer::skin
