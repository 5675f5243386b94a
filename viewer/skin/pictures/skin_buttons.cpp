// The faces of the skin buttons: colours by look and role, and the glyphs
// that stand for the captions of the buttons that have none.
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

#include "viewer/skin/pictures/skin_paint.h"
#include "viewer/skin/pictures/skin_style.h"

namespace tuvo::viewer::skin {
namespace {

// Unpacks 0xRRGGBB into an opaque colour: 0xff8040 gives 255, 128, 64.
QColor C(int rgb) {
  return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
}

// Disabled faces of every look: flat, dark and low in contrast, so that an
// operator sees at once that the button does nothing now.
const FaceColours kDisabled{C(0x24282d), C(0x1f2327), C(0x30353b), C(0x4a5058)};

// The disabled role is settled before the look, so it is the same for every look. After that a
// look either returns its own colours or breaks out of the switch to the dark look's rows at the
// end, which therefore also serve as the default for roles a look does not list.
FaceColours ColoursOf(Look look, Role role) {
  if (role == Role::kDisabled) return kDisabled;
  switch (look) {
    case Look::kLight:
    case Look::kAccent:
    case Look::kWarm: {
      // Pressed and on are shared by the three light looks, which differ only in the remaining
      // roles. kBlink has no row here and gets the resting colours.
      if (role == Role::kPressed) return {C(0x8a949e), C(0xaab4be), C(0xe6ebef), C(0x101010)};
      if (role == Role::kOn) return {C(0xffd45e), C(0xd89a1c), C(0xfff0bc), C(0x101010)};
      if (look == Look::kAccent) return {C(0xa9d6f7), C(0x5e9fd5), C(0xd8eeff), C(0x101010)};
      if (look == Look::kWarm) return {C(0xf8c592), C(0xd68645), C(0xffe4c8), C(0x101010)};
      return {C(0xe2e7ec), C(0xb2bbc4), C(0xf5f8fa), C(0x101010)};
    }
    case Look::kMode:
      if (role == Role::kOn) return {C(0x92d5ff), C(0x3d97d3), C(0xd8f1ff), C(0x000000)};
      if (role == Role::kPressed) return {C(0xc8e7fb), C(0x9ccae9), C(0xeef8ff), C(0x000000)};
      // A mode button at rest or blinking takes the dark look's colours.
      break;
    case Look::kTitle:
      // The title shows disabled; an alarm blinks between red and amber.
      if (role == Role::kOn) return {C(0xd3322e), C(0x8c1515), C(0xff8a80), C(0xffffff)};
      if (role == Role::kBlink) return {C(0xffd84e), C(0xe6a010), C(0xfff4c2), C(0x1e1e1e)};
      if (role == Role::kPressed) return {C(0x5a1212), C(0x7c1c1c), C(0xff8a80), C(0xffffff)};
      // The title has a row for every remaining role, so it never reaches the dark look.
      return {C(0xd0d6dc), C(0xa9b2bb), C(0xeef2f5), C(0x1e1e1e)};
    case Look::kError:
      // deep reds: the indicator's caption is a mid grey in both phases
      if (role == Role::kOn) return {C(0xa01818), C(0x6a0e0e), C(0xff7070), C(0xffffff)};
      if (role == Role::kBlink) return {C(0x2e1212), C(0x1e0a0a), C(0xa83a3a), C(0xffffff)};
      if (role == Role::kPressed) return {C(0x1a1e23), C(0x2b3239), C(0xa9bccf), C(0xffffff)};
      // At rest the error look is the dark look.
      break;
    case Look::kRecord:
      if (role == Role::kOn) return {C(0xd42c2c), C(0x901414), C(0xff9a90), C(0xffffff)};
      if (role == Role::kPressed) return {C(0x1a1e23), C(0x2c343d), C(0xff8a80), C(0xff5a4e)};
      // The first three colours equal the dark look's resting row; only the last one, a red,
      // differs.
      return {C(0x3d4753), C(0x272e37), C(0x687584), C(0xff3b30)};
    default:
      break;
  }
  // the dark look
  if (role == Role::kOn) return {C(0x37b86c), C(0x1e7a44), C(0x92f2b8), C(0x06140b)};
  if (role == Role::kBlink) return {C(0xffd84e), C(0xe6a010), C(0xfff4c2), C(0x1e1e1e)};
  if (role == Role::kPressed) return {C(0x1a1e23), C(0x2c343d), C(0xa9bccf), C(0xffffff)};
  return {C(0x3d4753), C(0x272e37), C(0x687584), C(0xeef2f6)};
}

// Without a pen the shape keeps its exact size; an outline would widen it by half the pen's width.
void Fill(QPainter& p, const QColor& ink, const QPolygonF& shape) {
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPolygon(shape);
}

// Triangle pointing right (dir 1) or left (dir -1) inside the square of
// side s centred at c.
QPolygonF Triangle(QPointF c, qreal s, int dir) {
  const qreal h = s / 2;
  // The tip lies a full h from the centre and the base 0.8 h, so for s = 20 the triangle is 18
  // wide and 20 high.
  if (dir > 0)
    return QPolygonF({QPointF(c.x() - h * 0.8, c.y() - h), QPointF(c.x() + h, c.y()),
                      QPointF(c.x() - h * 0.8, c.y() + h)});
  return QPolygonF(
      {QPointF(c.x() + h * 0.8, c.y() - h), QPointF(c.x() - h, c.y()), QPointF(c.x() + h * 0.8, c.y() + h)});
}

// The same idea turned upright: a negative dir points up, since y grows downwards, and anything
// else points down. For s = 20 it is 20 wide and 14 high.
QPolygonF Vertical(QPointF c, qreal s, int dir) {
  const qreal h = s / 2;
  if (dir < 0)
    return QPolygonF({QPointF(c.x() - h, c.y() + h * 0.7), QPointF(c.x(), c.y() - h * 0.7),
                      QPointF(c.x() + h, c.y() + h * 0.7)});
  return QPolygonF({QPointF(c.x() - h, c.y() - h * 0.7), QPointF(c.x(), c.y() + h * 0.7),
                    QPointF(c.x() + h, c.y() - h * 0.7)});
}

// x is the left edge but cy the vertical centre, so callers work out the left edge themselves and
// pass the glyph's centre line.
void Bar(QPainter& p, const QColor& ink, qreal x, qreal cy, qreal w, qreal h) {
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRect(QRectF(x, cy - h / 2, w, h));
}

// A small screen divided as a layout divides the view area, with its cell
// count beside it.
void DrawGrid(QPainter& p, const QRectF& area, int layout, const QColor& ink) {
  // The small screen has the proportions 4:3.
  const qreal gh = area.height() * 0.74, gw = gh * 4 / 3;
  // Layouts count from 1 and the list from 0; the clamp keeps the index inside the list.
  const QString label = QStringList{"1", "4", "9", "16", "5+1", "12+1"}.value(std::clamp(layout, 1, 6) - 1);
  const qreal textW = area.height() * 1.3;
  // Screen, gap of 8 and text slot are centred as one group.
  const qreal left = area.center().x() - (gw + 8 + textW) / 2;
  const QRectF g(left, area.center().y() - gh / 2, gw, gh);
  QColor cell = ink;
  // A translucent fill lets the button face show through the cells, and the large cell is painted
  // over it with a stronger tint.
  cell.setAlpha(70);
  QColor big = ink;
  big.setAlpha(140);
  p.setPen(Qt::NoPen);
  p.setBrush(cell);
  p.drawRect(g);
  int n = 1;
  // n is the number of cells along each side. Layouts 2, 3 and 4 give 4, 9 and 16 equal cells.
  // Layouts 5 and 6 use the 3 by 3 and 4 by 4 grids, but one large cell takes the place of four,
  // which leaves 5 + 1 and 12 + 1.
  switch (layout) {
    case 2:
      n = 2;
      break;
    case 3:
    case 5:
      n = 3;
      break;
    case 4:
    case 6:
      n = 4;
      break;
    default:
      n = 1;
      break;
  }
  const qreal cw = g.width() / n, ch = g.height() / n;
  if (layout == 5 || layout == 6) {
    p.setBrush(big);
    p.drawRect(QRectF(g.left(), g.top(), cw * 2, ch * 2));
  }
  p.setPen(QPen(ink, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(g);
  // Starts at 1 because the frame is already drawn. The large cell covers the first two columns
  // and rows, so only the first line in each direction would cross it and has to start at its far
  // edge.
  for (int i = 1; i < n; ++i) {
    const bool splitBig = (layout == 5 || layout == 6) && i == 1;
    // the large cell of layouts 5 and 6 has no lines through it
    p.drawLine(QPointF(g.left() + i * cw, splitBig ? g.top() + 2 * ch : g.top()),
               QPointF(g.left() + i * cw, g.bottom()));
    p.drawLine(QPointF(splitBig ? g.left() + 2 * cw : g.left(), g.top() + i * ch),
               QPointF(g.right(), g.top() + i * ch));
  }
  p.setFont(SkinFont("sans", static_cast<int>(area.height() * 0.52), true));
  p.setPen(ink);
  // The 20 extra pixels let a wide label such as "12+1" run past the slot used for centring.
  p.drawText(QRectF(g.right() + 8, area.top(), textW + 20, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
             label);
}

void DrawSpeaker(QPainter& p, QPointF c, qreal s, const QColor& ink, bool muted) {
  // All coordinates are in tenths of s, so the body scales as a whole.
  const qreal u = s / 10;
  QPolygonF body({QPointF(c.x() - 5 * u, c.y() - 2 * u), QPointF(c.x() - 2.5 * u, c.y() - 2 * u),
                  QPointF(c.x() + 1 * u, c.y() - 5 * u), QPointF(c.x() + 1 * u, c.y() + 5 * u),
                  QPointF(c.x() - 2.5 * u, c.y() + 2 * u), QPointF(c.x() - 5 * u, c.y() + 2 * u)});
  Fill(p, ink, body);
  p.setBrush(Qt::NoBrush);
  if (muted) {
    // The cross takes the place of the sound waves, and its pen grows with the glyph: the width
    // comes to 1.5 u.
    p.setPen(QPen(ink, 1.8 * u / 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() + 2.5 * u, c.y() - 2.5 * u), QPointF(c.x() + 6.5 * u, c.y() + 2.5 * u));
    p.drawLine(QPointF(c.x() + 6.5 * u, c.y() - 2.5 * u), QPointF(c.x() + 2.5 * u, c.y() + 2.5 * u));
    return;
  }
  p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
  for (int i = 1; i <= 2; ++i) {
    const qreal r = (1.5 + 2.2 * i) * u;
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
    // the quarter circle from -45 to 45 degrees on the right. The radii are 3.7 u and 5.9 u around
    // the cone's wide edge.
    p.drawArc(QRectF(c.x() + 1 * u - r, c.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
  }
}

void DrawMicrophone(QPainter& p, QPointF c, qreal s, const QColor& ink, bool sending) {
  const qreal u = s / 10;
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(c.x() - 2 * u, c.y() - 5.5 * u, 4 * u, 7 * u), 2 * u, 2 * u);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
  // The lower half circle forms the cradle. Its lowest point is at c.y() + 3 u, which is where the
  // stem begins.
  p.drawArc(QRectF(c.x() - 3.5 * u, c.y() - 4 * u, 7 * u, 7 * u), 180 * 16, 180 * 16);
  p.drawLine(QPointF(c.x(), c.y() + 3 * u), QPointF(c.x(), c.y() + 5 * u));
  p.drawLine(QPointF(c.x() - 2.5 * u, c.y() + 5 * u), QPointF(c.x() + 2.5 * u, c.y() + 5 * u));
  if (!sending) return;
  for (int side : {-1, 1}) {
    const qreal r = 6 * u;
    // The right arc runs from -35 to 35 degrees and the left one from 145 to 215, so the two
    // mirror each other around the capsule.
    p.drawArc(QRectF(c.x() - r, c.y() - 1.5 * u - r, 2 * r, 2 * r), (side > 0 ? -35 : 145) * 16, 70 * 16);
  }
}

void DrawPriority(QPainter& p, QPointF c, qreal s, const QColor& ink, bool on) {
  const qreal h = s / 2;
  QPolygonF tri({QPointF(c.x(), c.y() - h), QPointF(c.x() + h * 1.1, c.y() + h * 0.85),
                 QPointF(c.x() - h * 1.1, c.y() + h * 0.85)});
  p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Off is an outline with the mark in the ink colour, so the two states differ in shape as well
  // as in colour.
  p.setBrush(on ? QBrush(ink) : QBrush(Qt::NoBrush));
  p.drawPolygon(tri);
  // on: a filled triangle, its mark cut out in white
  const QColor mark = on ? QColor(255, 255, 255) : ink;
  p.setPen(Qt::NoPen);
  p.setBrush(mark);
  // The stroke ends at 0.3 h below the centre and the dot starts at 0.42 h, which keeps a gap
  // between them.
  p.drawRect(QRectF(c.x() - h * 0.11, c.y() - h * 0.45, h * 0.22, h * 0.75));
  p.drawEllipse(QPointF(c.x(), c.y() + h * 0.55), h * 0.13, h * 0.13);
}

// Draws the picture's glyph around the centre of the area. The basic size s is 52 percent of the
// shorter side, so a glyph keeps its proportions on wide buttons; the glyphs built from tenths of
// their size get a larger s.
void DrawGlyph(QPainter& p, const QRectF& area, const SkinPicture& pic, const QColor& ink) {
  const QPointF c = area.center();
  const qreal s = std::min(area.width(), area.height()) * 0.52;
  // Only the speaker, microphone and priority glyphs change shape with this; the others change at
  // most in ink.
  const bool on = pic.role == Role::kOn;
  switch (pic.glyph) {
    case Glyph::kNone:
      return;
    case Glyph::kDigit:
      p.setFont(SkinFont("sans", static_cast<int>(area.height() * 0.56), true));
      p.setPen(ink);
      p.drawText(area, Qt::AlignCenter, QString::number(pic.param));
      return;
    case Glyph::kGrid:
      DrawGrid(p, area, pic.param, ink);
      return;
    case Glyph::kUp:
      Fill(p, ink, Vertical(c, s, -1));
      return;
    case Glyph::kDown:
      Fill(p, ink, Vertical(c, s, 1));
      return;
    case Glyph::kPlay:
      Fill(p, ink, Triangle(c, s, 1));
      return;
    case Glyph::kReverse:
      Fill(p, ink, Triangle(c, s, -1));
      return;
    case Glyph::kPause:
      // The bars cover -0.42 s to -0.14 s and 0.14 s to 0.42 s, so they lie evenly about the
      // centre.
      Bar(p, ink, c.x() - s * 0.42, c.y(), s * 0.28, s);
      Bar(p, ink, c.x() + s * 0.14, c.y(), s * 0.28, s);
      return;
    case Glyph::kStep:
      // The bar stands behind the triangle, at its base. kRestep is the exact mirror image, with
      // its bar from 0.53 s to 0.75 s.
      Bar(p, ink, c.x() - s * 0.75, c.y(), s * 0.22, s);
      Fill(p, ink, Triangle(QPointF(c.x() + s * 0.2, c.y()), s, 1));
      return;
    case Glyph::kRestep:
      Fill(p, ink, Triangle(QPointF(c.x() - s * 0.2, c.y()), s, -1));
      Bar(p, ink, c.x() + s * 0.53, c.y(), s * 0.22, s);
      return;
    case Glyph::kSpanPrev:
      // Here the triangle points at the bar, which is what tells this glyph from kStep and
      // kRestep. Its tip is at -0.35 s and the bar ends at -0.5 s.
      Bar(p, ink, c.x() - s * 0.7, c.y(), s * 0.2, s);
      Fill(p, ink, Triangle(QPointF(c.x() + s * 0.15, c.y()), s, -1));
      return;
    case Glyph::kSpanNext:
      Fill(p, ink, Triangle(QPointF(c.x() - s * 0.15, c.y()), s, 1));
      Bar(p, ink, c.x() + s * 0.5, c.y(), s * 0.2, s);
      return;
    case Glyph::kPagePrev:
      // The triangles are shrunk to 0.85 s so that both fit: they cover -0.775 s to -0.01 s and
      // 0.025 s to 0.79 s without touching. kPageNext mirrors these offsets.
      Fill(p, ink, Triangle(QPointF(c.x() - s * 0.35, c.y()), s * 0.85, -1));
      Fill(p, ink, Triangle(QPointF(c.x() + s * 0.45, c.y()), s * 0.85, -1));
      return;
    case Glyph::kPageNext:
      Fill(p, ink, Triangle(QPointF(c.x() - s * 0.45, c.y()), s * 0.85, 1));
      Fill(p, ink, Triangle(QPointF(c.x() + s * 0.35, c.y()), s * 0.85, 1));
      return;
    case Glyph::kRecord:
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      // The two sizes are radii, so the disc is s across.
      p.drawEllipse(c, s * 0.5, s * 0.5);
      return;
    case Glyph::kStop:
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawRect(QRectF(c.x() - s * 0.42, c.y() - s * 0.42, s * 0.84, s * 0.84));
      return;
    case Glyph::kSpeaker:
      // For the speaker the on role means muted, so on draws the cross and any other role draws
      // the waves.
      DrawSpeaker(p, c, s * 1.5, ink, on);
      return;
    case Glyph::kMicrophone:
      DrawMicrophone(p, c, s * 1.5, ink, on);
      return;
    case Glyph::kPriority:
      DrawPriority(p, c, s * 1.2, ink, on);
      return;
  }
}

}  // namespace

// Paints in layers, each over the one before: the face, the pressed shadow, then the glyph in the
// ink of the same colour set.
QImage PaintButtonFace(const SkinPicture& pic) {
  QImage image(pic.width, pic.height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared first; whatever the face does not cover
  // stays transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const FaceColours colours = ColoursOf(pic.look, pic.role);
  const QRectF rect(0, 0, pic.width, pic.height);
  DrawFace(p, rect, colours);
  if (pic.role == Role::kPressed) {
    // pressed: sunk in, with a shadow along the top and left edges
    QColor shade(0, 0, 0, 110);
    p.setPen(QPen(shade, 2));
    // The shadow lines start and stop 3 pixels short of the corners.
    p.drawLine(QPointF(3, 2), QPointF(pic.width - 3, 2));
    p.drawLine(QPointF(2, 3), QPointF(2, pic.height - 3));
  }
  // The glyph moves one pixel right and down with the press.
  const QRectF glyphArea = pic.role == Role::kPressed ? rect.translated(1, 1) : rect;
  // The inset keeps the glyph off the edges: a 40 by 30 button leaves 32 by 24, which makes s
  // about 12.5.
  DrawGlyph(p, glyphArea.adjusted(4, 3, -4, -3), pic, colours.ink);
  // Painting is finished before the image is handed back, so no painter is still active on it.
  p.end();
  return image;
}

}  // namespace tuvo::viewer::skin
