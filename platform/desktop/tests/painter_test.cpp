/*
 * Draws shapes, copied blocks and text into small in-memory images and compares chosen pixels with
 * expected colours, then exercises the table that maps ids to pictures and falls back on a folder.
 * The drawing tests start from a white image, so an untouched pixel is recognisable, and draw in
 * an inner scope so that the Painter has ended before pixels are read. The bitmap tests share one
 * static table and keep apart by using separate ids.
 */
#include "platform/desktop/painter.h"

#include <gtest/gtest.h>

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::desk {
namespace {

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kBlue = Rgb(0, 0, 255);

// The default 40x30 size makes (39, 29) the last valid pixel, which the "pixel" case relies on.
QImage Blank(int w = 40, int h = 30) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

// Alpha is carried along, so a comparison with an opaque constant also notices a pixel that has
// become translucent.
Color At(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return Rgb(c.red(), c.green(), c.blue(), c.alpha());
}

// One drawing and the pixels to look at afterwards. The expected list names points just inside and
// just outside the shape, because an edge off by one shows only there.
struct PixelCase {
  const char* what;
  std::function<void(Painter&)> draw;
  std::vector<std::pair<Point, Color>> expect;
};

// Edges matter to the callers: rectangles exclude their right and bottom
// edge, and a line stops one pixel before its end point.
TEST(PainterTest, ShapesCoverExactlyTheirPixels) {
  // In the first case {2, 3, 6, 8} is left, top, right, bottom: it covers x 2 to 5 and y 3 to 7.
  // So (5, 7) is the last red pixel, while (6, 7) and (5, 8) stay white.
  const std::vector<PixelCase> cases = {
      {"fill", [](Painter& p) { p.FillRect({2, 3, 6, 8}, kRed); },
       {{{2, 3}, kRed}, {{5, 7}, kRed}, {{6, 7}, kWhite}, {{5, 8}, kWhite}, {{1, 3}, kWhite}}},
      {"rectangle",
       [](Painter& p) {
         // The one-pixel outline lies inside the rectangle: {2, 2, 10, 8} gets its border on
         // columns 2 and 9 and rows 2 and 7, and the brush fills what is between.
         p.SetPen(kRed);
         p.SetBrush(kBlue);
         p.Rectangle({2, 2, 10, 8});
       },
       {{{2, 2}, kRed}, {{9, 7}, kRed}, {{5, 5}, kBlue}, {{10, 5}, kWhite}, {{5, 8}, kWhite}}},
      {"null brush rectangle",
       [](Painter& p) {
         p.SetPen(kRed);
         // Without a brush only the outline is drawn, so the inner pixel (5, 5) keeps the white of
         // the image.
         p.SetNullBrush();
         p.Rectangle({2, 2, 10, 8});
       },
       {{{2, 5}, kRed}, {{5, 5}, kWhite}}},
      {"line",
       [](Painter& p) {
         // From (1, 1) to (6, 1) the line colours x 1 to 5; the end point itself stays white.
         p.SetPen(kRed);
         p.MoveTo(1, 1);
         p.LineTo(6, 1);
       },
       {{{1, 1}, kRed}, {{5, 1}, kRed}, {{6, 1}, kWhite}}},
      {"ellipse",
       [](Painter& p) {
         // The corners of the bounding box lie outside the curve, so (0, 0) and (19, 19) must keep
         // the background.
         p.SetPen(kRed);
         p.SetBrush(kBlue);
         p.Ellipse({0, 0, 20, 20});
       },
       {{{10, 10}, kBlue}, {{0, 0}, kWhite}, {{19, 19}, kWhite}}},
      {"null pen", [](Painter& p) {
         // A pen of style kNull draws nothing, although it is given a colour and a width.
         p.SetPen(kRed, 1, PenStyle::kNull);
         p.MoveTo(0, 0);
         p.LineTo(10, 0);
       },
       {{{3, 0}, kWhite}}},
      {"wide translucent polyline",
       [](Painter& p) {
         // Alpha 0x60 is 96 of 255: over white, red and blue become 255 - 96 = 159 = 0x9F while
         // green stays 0xFF. The checked points lie on the two straight parts, away from the
         // corner at (30, 20).
         p.SetPen(Rgb(0, 255, 0, 0x60), 5);
         p.Polyline({{5, 20}, {30, 20}, {30, 5}});
       },
       {{{15, 20}, Rgb(0x9F, 0xFF, 0x9F)}, {{30, 12}, Rgb(0x9F, 0xFF, 0x9F)}, {{15, 10}, kWhite}}},
      {"translucent fill", [](Painter& p) { p.FillRect({0, 0, 4, 4}, Rgb(255, 0, 0, 0x80)); },
       {{{1, 1}, Rgb(255, 0x7F, 0x7F)}}},
      {"pixel", [](Painter& p) { p.SetPixel(39, 29, kBlue); p.SetPixel(40, 29, kRed); },
       {{{39, 29}, kBlue}}},
  };
  // Each case gets a fresh image, so nothing drawn by one can satisfy another. The last case also
  // sets x = 40, one past the right edge; no pixel exists there to compare, so the call only has
  // to pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QImage image = Blank();
    {
      Painter p(image);
      c.draw(p);
    }
    for (const auto& [point, color] : c.expect) {
      EXPECT_EQ(At(image, point.x, point.y), color) << point.x << "," << point.y;
    }
  }
}

// The source has one red and one blue pixel side by side on white, so a wrong offset, size or
// scale puts a wrong colour at one of the checked points.
TEST(PainterTest, BlitAndStretchCopyTheSourceBlock) {
  QImage source = Blank(4, 4);
  source.setPixelColor(1, 1, Qt::red);
  source.setPixelColor(2, 1, Qt::blue);
  QImage image = Blank();
  {
    Painter p(image);
    // Takes a block 2 wide and 1 high from (1, 1) of the source: red lands on (10, 10), blue on
    // (11, 10), and (12, 10) must stay untouched.
    p.BitBlt(10, 10, 2, 1, source, 1, 1);
    // The same 2x1 block doubled to 4x2: columns 20 and 21 become red, 22 and 23 blue. The exact
    // colours on both sides of the seam also rule out smooth scaling, which would mix them.
    p.StretchBlt({20, 20, 24, 22}, source, {1, 1, 3, 2});
  }
  EXPECT_EQ(At(image, 10, 10), kRed);
  EXPECT_EQ(At(image, 11, 10), kBlue);
  EXPECT_EQ(At(image, 12, 10), kWhite);
  EXPECT_EQ(At(image, 20, 20), kRed);
  EXPECT_EQ(At(image, 21, 21), kRed);
  EXPECT_EQ(At(image, 22, 20), kBlue);
  EXPECT_EQ(At(image, 23, 21), kBlue);
  EXPECT_EQ(At(image, 24, 20), kWhite);
}

// Counts the columns of `area` holding at least one pixel that is not pure white; the break makes
// a column count once however much ink it has. Right and bottom are excluded, and the grey edges
// of smoothed glyphs count as ink.
int InkColumns(const QImage& image, const Rect& area) {
  int columns = 0;
  for (int x = area.left; x < area.right; ++x) {
    for (int y = area.top; y < area.bottom; ++y) {
      if (image.pixelColor(x, y) != QColor(Qt::white)) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

// Glyph shapes depend on the installed fonts, so the checks use ink counts and wide margins
// instead of exact pixels.
TEST(PainterTest, TextStaysInsideItsRectangleAndShowsBothScripts) {
  QImage image = Blank(300, 100);
  {
    Painter p(image);
    p.SetFont(Font{"Arial", 14});
    p.SetBkMode(BackgroundMode::kTransparent);
    p.SetTextColor(Rgb(0, 0, 0));
    // kTextNoClip matters here: with clipping, the empty strip right of x = 80 would prove nothing
    // about the shortening of the text.
    p.DrawText("a long caption that cannot fit in the space", {0, 0, 80, 20},
               kTextSingleLine | kTextWordEllipsis | kTextNoClip);
    p.SetFont(Font{"IPAGothic", 16});
    p.TextOut(0, 40, "録画 REC");
    p.SetBkMode(BackgroundMode::kOpaque);
    p.SetBkColor(kBlue);
    p.DrawText("mid", {100, 0, 300, 30}, kTextSingleLine | kTextCenter | kTextVCenter);
  }
  // The ellipsis keeps the text inside the rectangle although nothing clips.
  EXPECT_GT(InkColumns(image, {0, 0, 80, 20}), 20);
  EXPECT_EQ(InkColumns(image, {80, 0, 100, 20}), 0);
  // The Japanese face draws its glyphs (the font package is installed).
  EXPECT_GT(InkColumns(image, {0, 40, 40, 64}), 20);
  // Opaque text gets its background only around the text, centred.
  int blue = 0;
  // Only exact kBlue counts, so the blended edges of the glyphs are left out; the threshold of 100
  // leaves room for that.
  for (int x = 100; x < 300; ++x) {
    for (int y = 0; y < 30; ++y) blue += At(image, x, y) == kBlue;
  }
  EXPECT_GT(blue, 100);
  EXPECT_EQ(At(image, 101, 15), kWhite);
  EXPECT_EQ(At(image, 200, 1), kWhite);
  // This painter only measures, so the image checked above is not changed.
  Painter p(image);
  EXPECT_GT(p.MeasureText("REC").width, 10);
  // Measured where it is drawn: centred in the rectangle, narrower than it.
  const Rect used = p.MeasureTextIn("mid", {100, 0, 300, 30}, kTextSingleLine | kTextCenter | kTextVCenter);
  // The rectangle runs from 100 to 300, so its centre is 200; the tolerance of 2 allows for
  // rounding of odd text widths.
  EXPECT_GT(used.left, 150);
  EXPECT_LT(used.right, 250);
  EXPECT_NEAR((used.left + used.right) / 2, 200, 2);
}

// An unknown id gives a null image, and a load that fails must leave its id absent.
TEST(BitmapsTest, BitmapsByIdFromImagesAndFiles) {
  QImage image = Blank(3, 2);
  image.setPixelColor(0, 0, Qt::red);
  Bitmaps::Put(301, image);
  EXPECT_TRUE(Bitmaps::Has(301));
  EXPECT_EQ(Bitmaps::Get(301).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_TRUE(Bitmaps::Get(302).isNull());

  const auto file = std::filesystem::temp_directory_path() / "bitmaps-test.bmp";
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "BMP"));
  EXPECT_TRUE(Bitmaps::Load(302, file));
  EXPECT_EQ(Bitmaps::Get(302).size(), QSize(3, 2));
  EXPECT_FALSE(Bitmaps::Load(303, file.string() + ".missing"));
  EXPECT_FALSE(Bitmaps::Has(303));
  Bitmaps::Remove(301);
  EXPECT_FALSE(Bitmaps::Has(301));
  std::filesystem::remove(file);
}

// A program names its picture folder once; ids are then read from it on
// demand, a picture put in the table wins, and a file that turns up later is
// found on the next request.
TEST(BitmapsTest, IdsAbsentFromTheTableComeFromTheFolder) {
  const auto folder = std::filesystem::temp_directory_path() / "bitmaps-folder-test";
  std::filesystem::create_directories(folder);
  // FileOf supplies the name for an id, so the test does not repeat the naming rule. The pictures
  // differ in size, and the size tells which one was returned.
  ASSERT_TRUE(Blank(5, 4).save(QString::fromStdString(Bitmaps::FileOf(folder, 311).string()), "PNG"));
  Bitmaps::SetFolder(folder);
  EXPECT_EQ(Bitmaps::Get(311).size(), QSize(5, 4));
  // Asking for 312 before its file exists must not be remembered as a final miss: the Get further
  // down has to find the file written in between.
  EXPECT_FALSE(Bitmaps::Has(312));
  Bitmaps::Put(313, Blank(1, 1));
  // The table holds a 1x1 picture for 313 and the folder a 9x9 one; getting 1x1 back shows that
  // the table is asked first.
  ASSERT_TRUE(Blank(9, 9).save(QString::fromStdString(Bitmaps::FileOf(folder, 313).string()), "PNG"));
  EXPECT_EQ(Bitmaps::Get(313).size(), QSize(1, 1));
  ASSERT_TRUE(Blank(2, 7).save(QString::fromStdString(Bitmaps::FileOf(folder, 312).string()), "PNG"));
  EXPECT_EQ(Bitmaps::Get(312).size(), QSize(2, 7));
  EXPECT_TRUE(Bitmaps::AskedFor().count(312));
  // The folder is reset before the pictures are removed: the file of 311 still exists, so with the
  // folder set the id could be found there again.
  Bitmaps::SetFolder({});
  Bitmaps::Remove(311);
  EXPECT_FALSE(Bitmaps::Has(311));
  Bitmaps::Remove(312);
  Bitmaps::Remove(313);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tuvo::desk
