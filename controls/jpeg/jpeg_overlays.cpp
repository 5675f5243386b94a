/*
 * Paints what lies over a picture and formats the texts for it. DrawOverlays fixes the stacking:
 * until a picture has been drawn it lays down only the veil and perhaps the disconnect text;
 * afterwards later items cover earlier ones. The frame rate, the recording mark and the guide
 * marks are placed in cells, whose pixel size follows from the window's, so they scale with it,
 * while the text items use pixels. HighlightZone turns a press into the zone number that decides
 * which guide marks are lit.
 */
#include "controls/jpeg/jpeg_overlays.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "controls/jpeg/jpeg_zones.h"

namespace tuvo::controls {
namespace {

// Measuring and drawing share these flags, so the background that DrawOverlayItem sizes to the
// measured text fits the text drawn.
constexpr unsigned kItemLayout = desk::kTextCenter | desk::kTextVCenter | desk::kTextSingleLine |
                                 desk::kTextWordEllipsis;
constexpr desk::Color kShadow{0, 0, 0, 255};
constexpr desk::Color kRateColor{255, 255, 128, 255};
constexpr desk::Color kRecColor{255, 0, 0, 255};
constexpr desk::Color kGuidePen{0x80, 0xFF, 0x00, 0x60};
constexpr desk::Color kGuideHighlight{0xFF, 0xFF, 0x00, 0xE0};

// The text goes down twice, first in black one pixel right and down, then in its colour; the other
// order would put the shadow on top. Column and columns count cells: with cw 40, column 6 and 10
// columns the box starts at x 240 and is 400 wide.
void ShadowedText(desk::Painter& painter, const std::string& text, const desk::Font& font, desk::Color color,
                  float cw, float ch, float column, float columns) {
  painter.SetFont(font);
  const int x = static_cast<int>(column * cw);
  const int w = static_cast<int>(columns * cw);
  const int h = static_cast<int>(ch);
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  painter.SetTextColor(kShadow);
  painter.DrawText(text, desk::Rect::FromSize(x + 1, 1, w, h), kItemLayout);
  painter.SetTextColor(color);
  painter.DrawText(text, desk::Rect::FromSize(x, 0, w, h), kItemLayout);
}

// Sets dots at odd x and y only, so the picture shows through the band. With w 20 and frame 4 the
// side dots fall on x 1, 3, 17 and 19. The colour's own alpha is ignored.
void FrameBorder(desk::Painter& painter, int w, int h, int frame, desk::Color color) {
  if (frame <= 0) return;
  std::vector<desk::Point> dots;
  for (int y = 1; y < h; y += 2) {
    const bool rowInBand = y < frame || y > h - frame;
    for (int x = 1; x < w; x += 2) {
      if (rowInBand || x < frame || x > w - frame) dots.push_back({x, y});
    }
  }
  painter.SetPixels(dots, desk::Color{color.r, color.g, color.b, 255});
}

// The points are in cells and become pixels only when drawn. Two mode fields let a mark that looks
// the same in two modes have one entry.
struct Mark {
  int mode1, mode2;  // the modes that draw it (0: none)
  int zone;
  std::vector<std::vector<std::pair<float, float>>> lines;  // polylines in cells
  bool rectangle = false;  // the zoom bar: (x, y) and (width, height) of lines[0]
};

// Built on the first call and reused. A zone number means a place only together with its mode:
// zone 3 is the arrow around x 8 in mode 2, but around x 7 in mode 3.
const std::vector<Mark>& Marks() {
  static const std::vector<Mark> marks = {
      {1, 0, 2, {{{14.5f, 1.5f}, {1, 9}}}, true},
      {1, 0, 1,
       {{{2.5f, 2.5f}, {2.5f, 1.5f}, {3.5f, 1.5f}},
        {{12.5f, 1.5f}, {13.5f, 1.5f}, {13.5f, 2.5f}},
        {{2.5f, 9.5f}, {2.5f, 10.5f}, {3.5f, 10.5f}},
        {{12.5f, 10.5f}, {13.5f, 10.5f}, {13.5f, 9.5f}}}},
      {2, 0, 3, {{{7.5f, 1.5f}, {8, 0.5f}, {8.5f, 1.5f}}}},
      {2, 0, 4, {{{7.5f, 10.5f}, {8, 11.5f}, {8.5f, 10.5f}}}},
      {2, 3, 5, {{{1.5f, 5.5f}, {0.5f, 6}, {1.5f, 6.5f}}}},
      {2, 0, 6, {{{14.5f, 5.5f}, {15.5f, 6}, {14.5f, 6.5f}}}},
      {2, 3, 7, {{{14.5f, 1}, {15.5f, 1}}, {{15, 0.5f}, {15, 1.5f}}}},
      {2, 3, 8, {{{14.5f, 11}, {15.5f, 11}}}},
      {3, 0, 3, {{{6.5f, 1.5f}, {7, 0.5f}, {7.5f, 1.5f}}}},
      {3, 0, 4, {{{6.5f, 10.5f}, {7, 11.5f}, {7.5f, 10.5f}}}},
      {3, 0, 6, {{{12.5f, 5.5f}, {13.5f, 6}, {12.5f, 6.5f}}}},
      {3, 0, 1,
       {{{1.5f, 2.5f}, {1.5f, 1.5f}, {2.5f, 1.5f}},
        {{12.5f, 1.5f}, {13.5f, 1.5f}, {13.5f, 2.5f}},
        {{1.5f, 9.5f}, {1.5f, 10.5f}, {2.5f, 10.5f}},
        {{12.5f, 10.5f}, {13.5f, 10.5f}, {13.5f, 9.5f}}}},
      {3, 0, 2,
       {{{14.5f, 3}, {14.5f, 2.5f}, {15.5f, 2.5f}, {15.5f, 3}}, {{14.5f, 9}, {14.5f, 9.5f}, {15.5f, 9.5f}, {15.5f, 9}}}},
  };
  return marks;
}

void GuideMarks(desk::Painter& painter, int mode, int highlighted, float cw, float ch) {
  // Mode 0 must not reach the loop: it would match the 0 that stands for "none" in mode2 and draw
  // those marks.
  if (mode < 1 || mode > 3) return;
  const int pen = GuidePenWidth(cw, ch);
  const auto px = [cw](float cells) { return static_cast<int>(cells * cw); };
  const auto py = [ch](float cells) { return static_cast<int>(cells * ch); };
  // Without a brush the zoom bar is an outline and the picture stays visible inside it.
  painter.SetNullBrush();
  for (const Mark& mark : Marks()) {
    if (mark.mode1 != mode && mark.mode2 != mode) continue;
    painter.SetPen(mark.zone == highlighted ? kGuideHighlight : kGuidePen, pen);
    if (mark.rectangle) {
      const auto& [x, y] = mark.lines[0][0];
      const auto& [w, h] = mark.lines[0][1];
      painter.Rectangle(desk::Rect{px(x), py(y), px(x + w), py(y + h)});
      continue;
    }
    for (const auto& line : mark.lines) {
      std::vector<desk::Point> points;
      for (const auto& [x, y] : line) points.push_back({px(x), py(y)});
      painter.Polyline(points);
    }
  }
}

}  // namespace

// Cuts the digits at fixed places: "20240305143007123" in format 1 with milliseconds gives
// "03/05/2024 14:30:07 123". Only the length and the digits are checked, not the ranges of month
// or hour.
std::string DateTimeText(const std::string& t, int format, bool milliseconds) {
  if (t.size() != 17) return "";
  for (char c : t) {
    // The cast matters because isdigit is undefined for negative values, which a plain char can
    // hold.
    if (!std::isdigit(static_cast<unsigned char>(c))) return "";
  }
  const std::string year = t.substr(0, 4), month = t.substr(4, 2), day = t.substr(6, 2);
  std::string text;
  switch (format) {
    case 1: text = month + "/" + day + "/" + year; break;
    case 2: text = day + "/" + month + "/" + year; break;
    default: text = year + "/" + month + "/" + day; break;
  }
  text += " " + t.substr(8, 2) + ":" + t.substr(10, 2) + ":" + t.substr(12, 2);
  if (milliseconds) text += " " + t.substr(14, 3);
  return text;
}

// Both limits meet at 4:3: 640 x 480 gives 18 from either side, and 1280 x 480 stays at 18 because
// the height decides.
double RateFontPoints(int windowWidth, int windowHeight) {
  return std::min(windowWidth * 0.028125, windowHeight * 0.0375);
}

std::string FrameRateText(double drawn, double received, bool oneToOne) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s%5.2ffps / %2.2frecv", oneToOne ? "b" : "", drawn, received);
  return text;
}

int GuidePenWidth(float cellWidth, float cellHeight) {
  return static_cast<int>(0.2 * std::sqrt(static_cast<double>(cellWidth) * cellWidth + 2.0 * cellHeight));
}

// A press that hits no zone, or an unknown mode, returns `current`, so a lit mark stays lit until
// another zone is hit or the highlight is cleared.
int HighlightZone(int mode, int x, int y, float cw, float ch, int current) {
  int zone = 0;
  if (mode == 1) {
    zone = FirstZone({kZone1Mode1, kZone2Mode1}, x, y, cw, ch);
  } else if (mode == 2) {
    zone = ArrowZone(2, x, y, cw, ch);
  } else if (mode == 3) {
    zone = ArrowZone(3, x, y, cw, ch);
    // The other zones are tried only after the arrows miss, so an arrow wins wherever they
    // overlap.
    if (zone == 0) zone = FirstZone({kZone2Mode3, kZone1Mode3}, x, y, cw, ch);
  }
  return zone != 0 ? zone : current;
}

void DrawOverlayItem(desk::Painter& painter, const OverlayItem& item, const std::string& text, int windowWidth,
                     int windowHeight) {
  if (text.empty()) return;
  const desk::Rect rect = desk::Rect::FromSize(item.x, item.y, item.width == -1 ? windowWidth : item.width,
                                               item.height == -1 ? windowHeight : item.height);
  // The font has to be set before MeasureTextIn, or the background would be sized for another
  // font.
  painter.SetFont(desk::Font{item.fontName, static_cast<double>(item.fontSize), desk::Font::Unit::kPoint,
                             item.fontStyle});
  // Edge type 1 fills the item's whole box. Other types fill the full height but only the text's
  // width plus the edge on both sides: text measured from 100 to 180 with edgeSize 4 is backed
  // from 96 to 184.
  if (item.edgeType == 1) {
    painter.FillRect(rect, item.backColor);
  } else {
    const desk::Rect measured = painter.MeasureTextIn(text, rect, kItemLayout);
    painter.FillRect(desk::Rect{measured.left - item.edgeSize, rect.top, measured.right + item.edgeSize, rect.bottom},
                     item.backColor);
  }
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  painter.SetTextColor(item.textColor);
  painter.DrawText(text, rect, kItemLayout);
}

void DrawOverlays(desk::Painter& painter, const OverlaySettings& s, const OverlayInputs& in) {
  const int w = in.windowWidth;
  const int h = in.windowHeight;
  // Overlay texts are drawn one bit per pixel: crisp over any picture.
  painter.SetTextAntialias(false);
  // The flag also goes back to false when streaming stops, so the last picture is then veiled.
  // While streaming, the veil comes without the disconnect text, since a picture may still arrive.
  if (!in.firstPictureDrawn) {
    painter.FillRect(desk::Rect{0, 0, w, h}, in.veil);
    const OverlayItem& disconnect = s.items[kItemDisconnect];
    if (!in.streaming && disconnect.shown) DrawOverlayItem(painter, disconnect, disconnect.text, w, h);
    return;
  }
  const float cw = CellWidth(w);
  const float ch = CellHeight(h);
  if (s.showFrame) FrameBorder(painter, w, h, s.frameWidth, s.frameColor);
  const double points = RateFontPoints(w, h);
  if (s.showFrameRate) {
    ShadowedText(painter, FrameRateText(in.drawnRate, in.receivedRate, in.oneToOne),
                 desk::Font{"", points, desk::Font::Unit::kPoint, 0}, kRateColor, cw, ch, 6, 10);
  }
  if (s.items[kItemDateTime].shown) {
    DrawOverlayItem(painter, s.items[kItemDateTime], DateTimeText(in.timeText, s.dateFormat, s.milliseconds), w, h);
  }
  // The initial text is not in this list: the renderer draws it itself when it has no picture.
  // Date and error have their own calls because of their text source and their place in the order.
  for (int id : {kItemCamera, kItemPosition, kItemAlarm, kItemFree}) {
    if (s.items[id].shown) DrawOverlayItem(painter, s.items[id], s.items[id].text, w, h);
  }
  if (s.showRec && in.rec) {
    ShadowedText(painter, "REC", desk::Font{"", points, desk::Font::Unit::kPoint, desk::kFontBold}, kRecColor, cw, ch,
                 14, 2);
  }
  GuideMarks(painter, s.guideMode, s.highlightedZone, cw, ch);
  // The error text comes last so that no mark or other text can cover it.
  if (s.items[kItemError].shown) DrawOverlayItem(painter, s.items[kItemError], s.items[kItemError].text, w, h);
}

}  // namespace tuvo::controls
