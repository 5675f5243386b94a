// The skin's pictures that are not buttons or backgrounds: display fields,
// label plates, slider channels and thumbs, the message fields, the login
// banners and the maker emblems.
#include <QLinearGradient>
#include <QRadialGradient>

#include "viewer/skin/pictures/skin_paint.h"
#include "viewer/skin/pictures/skin_style.h"

namespace tuvo::viewer::skin {
namespace {

// Display fields and label plates are stretched over controls up to ten
// times their width: lines only along the top and bottom stay thin.
void Well(QPainter& p, const QRectF& r) {
  // The lines start at x 0 whatever r's origin is, so r must begin at (0, 0), as PaintDecor passes
  // it. The half-pixel offsets centre a one-pixel pen on a pixel row; on a whole coordinate
  // antialiasing would smear it over two.
  p.fillRect(r, QColor(4, 8, 6));
  p.setPen(QPen(QColor(0, 0, 0), 1));
  p.drawLine(QPointF(0, 0.5), QPointF(r.width(), 0.5));
  p.setPen(QPen(QColor(36, 54, 43), 1));
  p.drawLine(QPointF(0, r.height() - 0.5), QPointF(r.width(), r.height() - 0.5));
}

// The channel fills the whole slider; the groove runs between the thumb's
// half widths (7 pixels), with a tick at each step of a 0..6 range.
void Channel(QPainter& p, const QRectF& r, bool volume) {
  // the playback sliders lie in group frames, the volume slider on its strip
  p.fillRect(r, volume ? kPanelFill : kGroupFill);
  // For the 306 by 29 picture cy is 14.5, and the groove spans x 7 to 299 and y 11.5 to 17.5.
  const qreal cy = r.height() / 2;
  const QRectF groove(7, cy - 3, r.width() - 14, 6);
  if (volume) {
    // A translucent wedge that rises to the right. The groove is painted over it afterwards, which
    // leaves a two-pixel strip below and the rising part above.
    QPolygonF ramp(
        {QPointF(groove.left(), cy + 5), QPointF(groove.right(), cy + 5), QPointF(groove.right(), cy - 8)});
    QColor wedge = kGreen;
    wedge.setAlpha(90);
    p.setPen(Qt::NoPen);
    p.setBrush(wedge);
    p.drawPolygon(ramp);
  } else {
    p.setPen(QPen(QColor(74, 86, 99), 1));
    for (int i = 0; i <= 6; ++i) {
      // A 292 pixel groove gets its ticks about 48.7 pixels apart, the first and last exactly at
      // its ends.
      const qreal x = groove.left() + groove.width() * i / 6.0;
      p.drawLine(QPointF(x, cy + 6), QPointF(x, cy + 10));
    }
  }
  p.setPen(QPen(QColor(74, 86, 99), 1));
  p.setBrush(QColor(7, 9, 11));
  p.drawRoundedRect(groove, 3, 3);
}

// The inset leaves a transparent margin around the body. The three grip lines lie four pixels
// apart about the middle, at y 10.5, 14.5 and 18.5 on a 29 pixel thumb, and are green only when
// enabled.
void Thumb(QPainter& p, const QRectF& r, bool enabled) {
  QLinearGradient fill(r.topLeft(), r.topRight());
  fill.setColorAt(0, enabled ? QColor(236, 241, 245) : QColor(66, 72, 79));
  fill.setColorAt(1, enabled ? QColor(168, 178, 188) : QColor(47, 52, 58));
  p.setPen(QPen(enabled ? QColor(250, 252, 253) : QColor(78, 84, 91), 1));
  p.setBrush(fill);
  p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
  p.setPen(QPen(enabled ? kGreen : QColor(90, 96, 103), 1.5));
  for (int i = -1; i <= 1; ++i) {
    const qreal y = r.center().y() + i * 4;
    p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
  }
}

// The two-pixel pen straddles its path, so the one-pixel inset keeps the whole border inside the
// picture. Outside the round corners the fill from PaintDecor stays visible.
void Message(QPainter& p, const QRectF& r, bool warn) {
  p.setPen(QPen(warn ? QColor(224, 160, 48) : QColor(85, 98, 111), 2));
  p.setBrush(warn ? QColor(52, 30, 26) : QColor(40, 46, 54));
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 6, 6);
  if (!warn) return;
  // The warning sign has a fixed place at the top left, whatever the size of r: apex at (22, 12),
  // base at y 31 from x 11 to 33.
  const QPointF c(22, 22);
  QPolygonF tri({QPointF(c.x(), c.y() - 10), QPointF(c.x() + 11, c.y() + 9), QPointF(c.x() - 11, c.y() + 9)});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(224, 160, 48));
  p.drawPolygon(tri);
  // The exclamation mark repeats the field's own fill colour, so it looks cut out of the triangle.
  // Keep the two colours equal.
  p.setBrush(QColor(52, 30, 26));
  p.drawRect(QRectF(c.x() - 1.2, c.y() - 4, 2.4, 7));
  p.drawEllipse(QPointF(c.x(), c.y() + 5.5), 1.4, 1.4);
}

// A camera lens: the emblem of the banners and of the maker pictures.
void Lens(QPainter& p, QPointF c, qreal r) {
  // The gradient shares the ellipse's centre and radius, so its last stop falls on the rim. The
  // rim's pen reaches out to 1.06 r, and callers have to leave room for that.
  QRadialGradient glass(c, r);
  glass.setColorAt(0, QColor(60, 200, 120));
  glass.setColorAt(0.45, QColor(18, 70, 44));
  glass.setColorAt(1, QColor(8, 14, 12));
  p.setPen(QPen(QColor(150, 162, 174), r * 0.12));
  p.setBrush(glass);
  p.drawEllipse(c, r, r);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(QPointF(c.x() - r * 0.35, c.y() - r * 0.35), r * 0.16, r * 0.16);
}

// Positions are absolute and fit the table's 500 by 250 banners; only the background follows r.
// The lens with its rim ends near x 176, clear of the text that starts at 196.
void Banner(QPainter& p, const QRectF& r, bool japanese) {
  QLinearGradient fill(r.topLeft(), r.bottomRight());
  fill.setColorAt(0, QColor(15, 19, 24));
  fill.setColorAt(1, QColor(30, 37, 45));
  p.fillRect(r, fill);
  Lens(p, QPointF(110, 112), 62);
  p.setPen(QColor(240, 244, 247));
  p.setFont(SkinFont("sans", 76, true));
  p.drawText(QRectF(196, 40, 300, 100), Qt::AlignLeft | Qt::AlignVCenter, "Maral");
  p.fillRect(QRectF(200, 142, 270, 2), kGreen);
  p.setPen(QColor(170, 182, 194));
  if (japanese) {
    p.setFont(SkinFont("gothic", 22, false));
    p.drawText(QRectF(200, 150, 300, 36), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("映像監視ビューア"));
  } else {
    p.setFont(SkinFont("sans", 20, false));
    p.drawText(QRectF(200, 150, 300, 36), Qt::AlignLeft | Qt::AlignVCenter, "Video Surveillance Viewer");
  }
  p.setPen(QColor(110, 122, 134));
  p.setFont(SkinFont("sans", 13, false));
  p.drawText(QRectF(200, 190, 300, 24), Qt::AlignLeft | Qt::AlignVCenter, "Orvane Security System");
}

// Sizes derive from r, so one routine serves both emblem pictures, 67 by 80 and 32 by 38.
void Brand(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kPanelEdge, 1));
  p.setBrush(kPanelFill);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  const qreal lens = r.width() * 0.3;
  Lens(p, QPointF(r.center().x(), r.top() + r.height() * 0.4), lens);
  p.setPen(QColor(200, 208, 216));
  // The floor of 7 pixels matters for the small emblem: a height of 38 gives 6, raised to 7, while
  // 80 gives 13.
  p.setFont(SkinFont("sans", std::max(7, static_cast<int>(r.height() * 0.17)), true));
  p.drawText(QRectF(r.left(), r.top() + r.height() * 0.72, r.width(), r.height() * 0.25), Qt::AlignCenter,
             "OEM");
}

}  // namespace

QImage PaintDecor(const SkinPicture& pic) {
  // Only these looks keep transparent surroundings. The others are opaque, and whatever they leave
  // unpainted shows the panel colour.
  const bool alpha = pic.look == Look::kThumb || pic.look == Look::kThumbDisabled || pic.look == Look::kIcon;
  QImage image(pic.width, pic.height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  image.fill(alpha ? QColor(Qt::transparent) : kPanelFill);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF r(0, 0, pic.width, pic.height);
  switch (pic.look) {
    case Look::kWell:
      Well(p, r);
      break;
    case Look::kLabel:
      p.fillRect(r, QColor(42, 49, 57));
      p.setPen(QPen(QColor(59, 69, 80), 1));
      p.drawLine(QPointF(0, r.height() - 0.5), QPointF(r.width(), r.height() - 0.5));
      break;
    case Look::kChannel:
      // Both channels share one look, so the id alone selects the volume wedge; renumbering that
      // row in the table means changing it here too.
      Channel(p, r, pic.id == 671);
      break;
    case Look::kThumb:
      Thumb(p, r, true);
      break;
    case Look::kThumbDisabled:
      Thumb(p, r, false);
      break;
    case Look::kMessage:
      Message(p, r, false);
      break;
    case Look::kMessageWarn:
      Message(p, r, true);
      break;
    case Look::kBannerJa:
      Banner(p, r, true);
      break;
    case Look::kBannerEn:
      Banner(p, r, false);
      break;
    case Look::kBrand:
    case Look::kBrandSmall:
      Brand(p, r);
      break;
    case Look::kIcon:
      // The two-pixel margin holds the rim: a 32 pixel icon gets radius 14, and its rim reaches
      // about 14.8 of the 16 available.
      Lens(p, r.center(), r.width() / 2 - 2);
      break;
    default:
      break;
  }
  // Painting ends before the image is handed out, since the painter itself lives until the
  // function returns.
  p.end();
  return image;
}

// The role is tested first, because button runs have looks of their own that this switch does not
// list. A picture look without a case here goes to PaintDecor.
QImage PaintPicture(const SkinPicture& pic) {
  if (pic.role != Role::kPicture) return PaintButtonFace(pic);
  switch (pic.look) {
    case Look::kScreenLive:
    case Look::kScreenCamCtrl:
    case Look::kScreenPlayback:
      return PaintScreen(pic);
    case Look::kDialog:
      return PaintDialogBack(pic);
    default:
      return PaintDecor(pic);
  }
}

}  // namespace tuvo::viewer::skin
