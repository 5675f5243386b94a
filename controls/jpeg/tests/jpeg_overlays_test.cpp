// The overlays' texts, sizes and zones, and their drawing.
#include "controls/jpeg/jpeg_overlays.h"

#include <gtest/gtest.h>

#include "controls/jpeg/jpeg_zones.h"
#include "controls/jpeg/tests/jpeg_test_support.h"

namespace tuvo::controls {
namespace {

TEST(JpegOverlaysTest, DateTimeTexts) {
  struct Case {
    const char* time;
    int format;
    bool msec;
    const char* text;
  };
  // The time is 17 digits, year down to milliseconds. Formats 0, 1 and 2 put the year, the month
  // and the day first, and an unknown one such as 7 falls back to 0. The last three inputs are
  // empty, one digit short, and 17 long with a letter; each gives an empty text, not a partial
  // date.
  for (const Case& c : {Case{"20240305140709123", 0, true, "2024/03/05 14:07:09 123"},
                        Case{"20240305140709123", 1, true, "03/05/2024 14:07:09 123"},
                        Case{"20240305140709123", 2, false, "05/03/2024 14:07:09"},
                        Case{"20240305140709123", 7, false, "2024/03/05 14:07:09"},
                        Case{"", 0, true, ""}, Case{"2024030514070912", 0, true, ""},
                        Case{"2024030514070912x", 0, true, ""}}) {
    EXPECT_EQ(DateTimeText(c.time, c.format, c.msec), c.text) << c.time << " " << c.format;
  }
}

TEST(JpegOverlaysTest, RateTextSizesAndPens) {
  EXPECT_DOUBLE_EQ(RateFontPoints(640, 480), 18.0);
  // Halving the width alone halves the size, though the height is still 480.
  EXPECT_DOUBLE_EQ(RateFontPoints(320, 480), 9.0);
  EXPECT_EQ(FrameRateText(10, 15, false), "10.00fps / 15.00recv");
  EXPECT_EQ(FrameRateText(5, 5, true), "b 5.00fps / 5.00recv");
  EXPECT_EQ(GuidePenWidth(CellWidth(640), CellHeight(480)), 8);  // trunc(0.2 x sqrt(1680))
  EXPECT_EQ(GuidePenWidth(CellWidth(320), CellHeight(240)), 4);  // trunc(0.2 x sqrt(440))
}

TEST(JpegOverlaysTest, ZoneHighlightTable) {
  // 640 x 480: cells of 40 x 40 pixels.
  const float cw = CellWidth(640), ch = CellHeight(480);
  struct Case {
    int mode, x, y, current, zone;
  };
  // Only the two cases with a nonzero current zone can tell "unchanged" from "none": a point
  // outside the boxes in mode 2, and mode 0, hand back 6 and 4. The others start from 0, so their
  // zone comes from the point. In mode 1, 580,40 is one cell down and hits zone 2, while 580,20 is
  // half a cell down and misses.
  for (const Case& c : {Case{1, 100, 100, 0, 1}, Case{1, 580, 40, 0, 2}, Case{1, 580, 20, 0, 0},
                        Case{2, 320, 40, 0, 3}, Case{2, 320, 440, 0, 4}, Case{2, 40, 240, 0, 5},
                        Case{2, 600, 240, 0, 6}, Case{2, 600, 40, 0, 7}, Case{2, 600, 440, 0, 8},
                        Case{2, 320, 240, 6, 6},  // no box: unchanged
                        Case{3, 280, 40, 0, 3}, Case{3, 500, 240, 0, 6}, Case{3, 560, 120, 0, 2},
                        Case{3, 560, 200, 0, 6}, Case{3, 300, 300, 0, 1}, Case{3, 280, 0, 0, 3},
                        Case{0, 100, 100, 4, 4}}) {
    EXPECT_EQ(HighlightZone(c.mode, c.x, c.y, cw, ch, c.current), c.zone)
        << "mode " << c.mode << " at " << c.x << "," << c.y;
  }
}

// Draws on black, so any other colour in the result comes from the overlays. RGB32 pixels read
// back as opaque, which lets the tests compare them with qRgb exactly.
QImage Drawn(const OverlaySettings& settings, const OverlayInputs& in) {
  QImage image(in.windowWidth, in.windowHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  desk::Painter painter(image);
  DrawOverlays(painter, settings, in);
  return image;
}

OverlayInputs Live(int w, int h) {
  OverlayInputs in;
  in.windowWidth = w;
  in.windowHeight = h;
  in.streaming = true;
  in.firstPictureDrawn = true;
  return in;
}

TEST(JpegOverlaysTest, FrameBorderIsDottedAndEmptyItemsDrawNothing) {
  OverlaySettings s;
  s.showFrame = true;
  s.frameWidth = 4;
  s.frameColor = desk::Rgb(0, 255, 0, 10);  // its transparency has no effect
  const QImage framed = Drawn(s, Live(40, 30));
  EXPECT_EQ(framed.pixel(1, 1), qRgb(0, 255, 0));
  EXPECT_EQ(framed.pixel(3, 15), qRgb(0, 255, 0));
  EXPECT_EQ(framed.pixel(2, 1), qRgb(0, 0, 0));  // even x: a gap
  // Both coordinates are odd like those of the drawn dots, so black here means the band has ended,
  // not that this is a gap.
  EXPECT_EQ(framed.pixel(5, 15), qRgb(0, 0, 0));  // outside the band
  // Three pixels from the right and bottom edges, so the far sides are checked too.
  EXPECT_EQ(framed.pixel(37, 29 - 2), qRgb(0, 255, 0));

  // showFrame stays on; the zero width alone removes the border. The item has an opaque
  // background, so a single magenta pixel would show that an empty text still painted its
  // rectangle.
  s.frameWidth = 0;
  s.items[kItemCamera].shown = true;
  s.items[kItemCamera].backColor = desk::Rgb(255, 0, 255, 255);
  s.items[kItemCamera].edgeType = 1;
  const QImage empty = Drawn(s, Live(40, 30));
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_EQ(empty.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
  }
  s.items[kItemCamera].text = "gate";
  EXPECT_EQ(Drawn(s, Live(40, 30)).pixel(0, 0), qRgb(255, 0, 255));  // edge type 1 fills the whole rectangle
}

TEST(JpegOverlaysTest, TextsAreDrawnOneBitPerPixel) {
  OverlaySettings s;
  s.items[kItemFree].shown = true;
  s.items[kItemFree].text = "Gate 1 / 08:15";
  s.items[kItemFree].fontSize = 18;
  const QImage drawn = Drawn(s, Live(200, 60));
  int white = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      const QRgb p = drawn.pixel(x, y);
      // Smoothed glyph edges would leave greys, which fail here.
      ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y << " " << std::hex << p;
      white += p == qRgb(255, 255, 255) ? 1 : 0;
    }
  }
  // An image left all black would pass the loop above, so some text must have been drawn.
  EXPECT_GT(white, 50);
}

TEST(JpegOverlaysTest, VeilAndDisconnectTextOverAStoppedPicture) {
  OverlaySettings s;
  s.items[kItemDisconnect].shown = true;
  s.items[kItemDisconnect].text = "DISCONNECTED";
  s.items[kItemDisconnect].fontSize = 20;
  s.items[kItemDisconnect].textColor = desk::Rgb(255, 0, 0);
  s.showFrame = true;
  OverlayInputs in = Live(200, 100);
  in.streaming = false;
  in.firstPictureDrawn = false;
  in.veil = desk::Rgb(255, 255, 255, 128);
  const QImage veiled = Drawn(s, in);
  // 255 x 128 / 255 gives 128; the tolerance of 2 allows for rounding in the blend.
  EXPECT_NEAR(qRed(veiled.pixel(1, 1)), 128, 2);  // half white over black; no frame border
  int red = 0;
  // Pure red means the text lies over the veil: beneath it, the blend would give about 255, 128,
  // 128.
  for (int x = 0; x < 200; ++x) red += veiled.pixel(x, 50) == qRgb(255, 0, 0) ? 1 : 0;
  EXPECT_GT(red, 0) << "the disconnect text is drawn";
}

}  // namespace
}  // namespace tuvo::controls
