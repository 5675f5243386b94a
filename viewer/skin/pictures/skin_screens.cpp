// The main window's backgrounds and the dialogs' backgrounds. The panels and
// their labels draw over these pictures without a background of their own,
// so the frames sit where the screen layout table puts each panel, and the
// labels whose text is black get a light plate.
#include <QLinearGradient>
#include <vector>

#include "viewer/records/layout_tables.h"
#include "viewer/skin/pictures/skin_paint.h"
#include "viewer/skin/pictures/skin_style.h"

namespace tuvo::viewer::skin {
namespace {

enum class PlateKind { kCaption, kGroup };

// What a background holds besides the panel frames: on picture `id`, at a
// rectangle of the panel `panel` (-1: of the picture itself).
struct Plate {
  int id;
  int panel;
  int x, y, w, h;
  PlateKind kind;
};

constexpr Plate kPlates[] = {
    // live: page panel labels, emergency recording (tall) title
    {685, kPanelPage, 6, 14, 109, 142, PlateKind::kGroup},
    {685, kPanelPage, 14, 24, 92, 17, PlateKind::kCaption},
    {685, kPanelPage, 14, 111, 92, 17, PlateKind::kCaption},
    {685, kPanelPage, 6, 160, 109, 202, PlateKind::kGroup},
    {685, kPanelPage, 6, 370, 109, 58, PlateKind::kGroup},
    {685, kPanelRec, 14, 18, 92, 17, PlateKind::kCaption},
    // camera control: camera and position labels, function rows; recording (wide) title
    {683, kPanelCamCtrl, 16, 8, 330, 122, PlateKind::kGroup},
    {683, kPanelCamCtrl, 136, 20, 92, 17, PlateKind::kCaption},
    {683, kPanelCamCtrl, 242, 20, 92, 17, PlateKind::kCaption},
    {683, kPanelCamCtrl, 16, 134, 330, 262, PlateKind::kGroup},
    {683, kPanelCamCtrl, 136, 138, 92, 17, PlateKind::kCaption},
    {683, kPanelCamCtrl, 16, 400, 330, 150, PlateKind::kGroup},
    {683, kPanelRec, 28, 6, 92, 17, PlateKind::kCaption},
    // playback: opening and span, time, speed, play, saving
    {686, kPanelPlayOpe, 16, 14, 330, 116, PlateKind::kGroup},
    {686, kPanelPlayOpe, 136, 28, 92, 17, PlateKind::kCaption},
    {686, kPanelPlayOpe, 16, 132, 330, 108, PlateKind::kGroup},
    {686, kPanelPlayOpe, 16, 252, 330, 84, PlateKind::kGroup},
    {686, kPanelPlayOpe, 16, 338, 330, 100, PlateKind::kGroup},
    {686, kPanelPlayOpe, 16, 458, 330, 196, PlateKind::kGroup},
    {686, kPanelPlayOpe, 136, 468, 92, 17, PlateKind::kCaption},
    // keypad: date-time label, fields, digits
    {684, -1, 174, 24, 92, 17, PlateKind::kCaption},
    {684, -1, 16, 10, 408, 150, PlateKind::kGroup},
    {684, -1, 78, 168, 284, 206, PlateKind::kGroup},
    // search dialog: title and the condition rows
    {687, -1, 128, 27, 144, 17, PlateKind::kCaption},
    {687, -1, 35, 54, 330, 198, PlateKind::kGroup},
    // error list: the details
    {804, -1, 18, 18, 764, 58, PlateKind::kGroup},
};

// Group frames first, the label plates over them.
void DrawPlates(QPainter& p, int id, const PanelLayout* layout) {
  for (const PlateKind pass : {PlateKind::kGroup, PlateKind::kCaption}) {
    for (const Plate& plate : kPlates) {
      if (plate.id != id || plate.kind != pass) continue;
      QPointF origin(0, 0);
      if (plate.panel >= 0) {
        if (layout == nullptr || !(*layout)[plate.panel].shown) continue;
        origin = QPointF((*layout)[plate.panel].rect.left, (*layout)[plate.panel].rect.top);
      }
      const QRectF rect(origin.x() + plate.x, origin.y() + plate.y, plate.w, plate.h);
      if (pass == PlateKind::kCaption) {
        DrawPlate(p, rect);
      } else {
        DrawFrame(p, rect, kGroupFill, kGroupEdge, 4);
      }
    }
  }
}

int ModeOf(Look look) {
  switch (look) {
    case Look::kScreenCamCtrl:
      return 1;
    case Look::kScreenPlayback:
      return 2;
    default:
      return 0;
  }
}

QRectF RectOf(const stLayoutItem& item) {
  return QRectF(item.rect.left, item.rect.top, item.rect.right - item.rect.left,
                item.rect.bottom - item.rect.top);
}

}  // namespace

QImage PaintScreen(const SkinPicture& pic) {
  QImage image(pic.width, pic.height, QImage::Format_RGB32);
  image.fill(kScreen);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const PanelLayout layout = DlgLayout(0, ModeOf(pic.look));
  // The volume strip first: in live mode the layout panel overlaps it and
  // its frame is the one in front.
  const int order[] = {kPanelVolume, kPanelCamCtrl, kPanelEventList, kPanelLayout,
                       kPanelPage,   kPanelPlayOpe, kPanelRec};
  for (int index : order) {
    if (!layout[index].shown) continue;
    DrawFrame(p, RectOf(layout[index]).adjusted(1, 1, -1, -1), kPanelFill, kPanelEdge, 6);
  }
  // Title strip across the top.
  const QRectF title = RectOf(layout[kPanelTitle]);
  QLinearGradient strip(title.topLeft(), title.bottomLeft());
  strip.setColorAt(0, QColor(36, 43, 52));
  strip.setColorAt(1, QColor(20, 24, 29));
  p.fillRect(title, strip);
  p.fillRect(QRectF(title.left(), title.bottom() - 2, title.width(), 2), kGreen);
  // The view area: black, as the view cells' own background.
  const QRectF view = RectOf(layout[kPanelViewArea]);
  p.setPen(QPen(kPanelEdge, 1));
  p.setBrush(Qt::black);
  p.drawRect(view.adjusted(0.5, 0.5, -0.5, -0.5));
  DrawPlates(p, pic.id, &layout);
  p.end();
  return image;
}

QImage PaintDialogBack(const SkinPicture& pic) {
  QImage image(pic.width, pic.height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, pic.height);
  fill.setColorAt(0, QColor(32, 38, 46));
  fill.setColorAt(1, QColor(20, 24, 29));
  p.fillRect(image.rect(), fill);
  p.setPen(QPen(kPanelEdge, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(1, 1, pic.width - 2, pic.height - 2));
  p.fillRect(QRectF(2, 2, pic.width - 4, 3), kGreen);
  DrawPlates(p, pic.id, nullptr);
  p.end();
  return image;
}

}  // namespace tuvo::viewer::skin
