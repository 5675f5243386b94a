#pragma once
// The skin's shared drawing: the palette of the dark console and the shapes
// every picture is made of.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>

namespace tuvo::viewer::skin {

// Screen and panel colours.
inline const QColor kScreen(14, 17, 20);
inline const QColor kPanelFill(26, 31, 38);
inline const QColor kPanelEdge(70, 82, 96);
inline const QColor kPanelHighlight(40, 47, 56);
inline const QColor kGroupFill(32, 38, 46);
inline const QColor kGroupEdge(52, 61, 72);
inline const QColor kGreen(47, 158, 90);
inline const QColor kPlateTop(196, 204, 212);
inline const QColor kPlateBottom(160, 170, 180);

// A face: a vertical gradient in a rounded rectangle with a one-pixel edge
// and a highlight line under its top edge.
struct FaceColours {
  QColor top, bottom, edge, ink;
};
void DrawFace(QPainter& p, const QRectF& rect, const FaceColours& c, qreal radius = 4);

// A panel or group frame.
void DrawFrame(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& edge, qreal radius);
// The light plate behind a label whose text is black.
void DrawPlate(QPainter& p, const QRectF& rect);

// A font at a fixed pixel size: "sans" (Liberation Sans, the Arial face) or
// "gothic" (the IPA Gothic face for Japanese).
QFont SkinFont(const char* family, int pixelSize, bool bold);

}  // namespace tuvo::viewer::skin
