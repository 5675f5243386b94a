#pragma once
// What the view control draws over each picture: eight text items (date and
// time, camera, position, alarm, free text, initial text, disconnect text,
// error text), the frame rate, the recording mark, a dotted frame border,
// the camera-control guide marks and the veil over a picture that is no
// longer live. The settings live in the renderer, under its lock.
#include <array>
#include <cstdint>
#include <string>

#include "platform/desktop/geometry.h"
#include "platform/desktop/painter.h"

namespace tuvo::controls {

inline constexpr int kOverlayItemCount = 8;
enum OverlayItemId : int { kItemDateTime = 0, kItemCamera, kItemPosition, kItemAlarm, kItemFree,
                           kItemInitial, kItemDisconnect, kItemError };

struct OverlayItem {
  bool shown = false;
  std::string text;
  int x = 0, y = 0, width = -1, height = -1;  // -1: the window's
  std::string fontName;
  int fontSize = 10;  // points
  int fontStyle = 0;  // 1 bold, 2 italic, 4 underline, 8 strikeout
  desk::Color textColor{255, 255, 255, 255};
  desk::Color backColor{0, 0, 0, 0};
  int edgeType = 0;
  int edgeSize = 0;
};

struct OverlaySettings {
  std::array<OverlayItem, kOverlayItemCount> items;
  bool showFrameRate = false;
  bool showRec = false;
  bool showFrame = false;
  int frameWidth = 10;
  desk::Color frameColor{255, 0, 0, 255};
  int dateFormat = 0;
  bool milliseconds = true;
  int guideMode = 0;
  int highlightedZone = 0;
};

// What the picture pipeline knows when the overlays are drawn.
struct OverlayInputs {
  int windowWidth = 0, windowHeight = 0;
  bool streaming = false;
  bool firstPictureDrawn = false;
  bool oneToOne = false;
  double drawnRate = 0, receivedRate = 0;
  std::string timeText;  // 17 digits, local time, or empty
  bool rec = false;
  desk::Color veil{255, 255, 255, 128};
};

// "YYYY/MM/DD hh:mm:ss" (format 0), "MM/DD/YYYY ..." (1), "DD/MM/YYYY ..."
// (2; other numbers show as 0), with " mmm" when `milliseconds`; empty for
// an empty or malformed time text.
std::string DateTimeText(const std::string& timeText, int format, bool milliseconds);
// Points of the frame-rate and recording texts: the smaller of width x
// 0.028125 and height x 0.0375.
double RateFontPoints(int windowWidth, int windowHeight);
// "%5.2ffps / %2.2frecv", with a leading "b" for a picture copied unscaled.
std::string FrameRateText(double drawn, double received, bool oneToOne);
// Width of the guide pens: trunc(0.2 x sqrt(cellWidth^2 + 2 x cellHeight)).
int GuidePenWidth(float cellWidth, float cellHeight);
// The zone a left press at (x, y) lights in `mode`; `current` when none.
int HighlightZone(int mode, int x, int y, float cellWidth, float cellHeight, int current);

// Draws the overlays in their order (over a picture; the veil when none was
// drawn since the start).
void DrawOverlays(desk::Painter& painter, const OverlaySettings& settings, const OverlayInputs& in);
// One text item inside the window (nothing for an empty text).
void DrawOverlayItem(desk::Painter& painter, const OverlayItem& item, const std::string& text, int windowWidth,
                     int windowHeight);

}  // namespace tuvo::controls
