#include "viewer/panels/tests/panel_test_support.h"

namespace tuvo::viewer::test {
namespace {

struct Run {
  int first, last, width, height;
};
// The sizes the panels place their skin buttons and pictures at.
constexpr Run kRuns[] = {
    {514, 517, 100, 42}, {518, 519, 74, 42},  {520, 522, 74, 35},  {523, 546, 100, 35}, {547, 555, 82, 29},
    {556, 559, 42, 35},  {560, 569, 100, 42}, {570, 573, 148, 42}, {574, 581, 152, 42}, {582, 589, 100, 42},
    {590, 593, 148, 42}, {594, 602, 100, 35}, {603, 606, 74, 35},  {607, 612, 74, 35},  {613, 616, 100, 35},
    {617, 619, 74, 35},  {620, 627, 74, 42},  {628, 657, 74, 42},  {662, 669, 100, 52}, {670, 670, 306, 29},
    {671, 671, 149, 29}, {672, 673, 14, 29},  {684, 684, 440, 454}, {687, 687, 400, 358}, {688, 692, 373, 31},
    {693, 704, 110, 35}, {709, 712, 36, 31},  {713, 717, 86, 15},  {718, 722, 74, 31},  {804, 804, 800, 420},
    {808, 808, 350, 217}, {812, 813, 500, 250}, {814, 814, 88, 15}, {816, 816, 350, 217}, {817, 820, 100, 35},
    {821, 821, 67, 80},  {822, 822, 32, 38},  {823, 826, 53, 31},
};

}  // namespace

void PutSkinPictures() {
  for (const Run& run : kRuns) {
    for (int id = run.first; id <= run.last; ++id) {
      QImage image(run.width, run.height, QImage::Format_RGB32);
      const int shade = 70 + (id * 37) % 90;
      image.fill(QColor(shade, shade + 10, shade + 25));
      QPainter p(&image);
      p.setPen(QColor(20, 20, 20));
      p.drawRect(0, 0, run.width - 1, run.height - 1);
      if (id >= 628 && id <= 657) p.drawText(image.rect(), Qt::AlignCenter, QString::number((id - 628) / 3));
      desk::Bitmaps::Put(id, image);
    }
  }
}

}  // namespace tuvo::viewer::test
