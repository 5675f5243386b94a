#pragma once
// A device-context-like painter over an image: the fill, blit, stretch,
// text, pen, rectangle, line and ellipse calls of the windows' and the
// controls' drawing code, on QPainter. Coordinates are the image's pixels;
// rectangles exclude their right and bottom edge.
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "platform/desktop/font.h"
#include "platform/desktop/geometry.h"

namespace tuvo::desk {

enum class PenStyle { kSolid, kDash, kDot, kNull };
enum class BackgroundMode { kTransparent, kOpaque };

// Text layout flags of DrawText.
enum TextFlags : unsigned {
  kTextLeft = 0x0,
  kTextCenter = 0x1,
  kTextRight = 0x2,
  kTextVCenter = 0x4,
  kTextBottom = 0x8,
  kTextWordBreak = 0x10,
  kTextSingleLine = 0x20,
  kTextNoClip = 0x100,
  kTextEndEllipsis = 0x8000,
  kTextWordEllipsis = 0x40000,
};

class Painter {
 public:
  explicit Painter(QImage& target);
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  QImage& Target() { return target_; }
  Size TargetSize() const { return {target_.width(), target_.height()}; }

  // Fills with the colour alone (no pen); alpha below 255 blends.
  void FillRect(const Rect& rect, Color color);
  void SetPixel(int x, int y, Color color);
  // Many pixels of one colour in one call (points outside are skipped).
  void SetPixels(const std::vector<Point>& points, Color color);
  Color GetPixel(int x, int y) const;

  void SetPen(Color color, int width = 1, PenStyle style = PenStyle::kSolid);
  void SetBrush(Color color);
  void SetNullBrush();
  // Outlined with the pen and filled with the brush, inside `rect`.
  void Rectangle(const Rect& rect);
  void Ellipse(const Rect& rect);
  // A line from the current position to (x, y), which becomes the current
  // position; the end point itself is not drawn.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Connected lines through `points` with the pen; wide pens meet in
  // bevelled joins.
  void Polyline(const std::vector<Point>& points);

  // Text edges blended (the default) or one bit per pixel.
  void SetTextAntialias(bool on);
  void SetFont(const Font& font);
  const Font& GetFont() const { return font_; }
  void SetTextColor(Color color) { textColor_ = color; }
  void SetBkColor(Color color) { backColor_ = color; }
  void SetBkMode(BackgroundMode mode) { backMode_ = mode; }
  // One line with its top-left corner at (x, y).
  void TextOut(int x, int y, const std::string& text);
  // Text laid out inside `rect` (TextFlags); a word or line that does not fit
  // ends in "..." with kTextWordEllipsis or kTextEndEllipsis. Returns the
  // height of the drawn text.
  int DrawText(const std::string& text, const Rect& rect, unsigned flags);
  Size MeasureText(const std::string& text) const;
  // Where DrawText would put the text inside `rect`.
  Rect MeasureTextIn(const std::string& text, const Rect& rect, unsigned flags) const;

  // Copies a w x h block of `source` at (sx, sy) to (x, y).
  void BitBlt(int x, int y, int w, int h, const QImage& source, int sx, int sy);
  // Scales `from` of `source` into `to`; smooth filtering when asked.
  void StretchBlt(const Rect& to, const QImage& source, const Rect& from, bool smooth = false);

 private:
  // The Qt alignment of TextFlags, and the text as it will be drawn.
  int Alignment(unsigned flags) const;
  QString Laid(const std::string& text, const QRect& box, unsigned flags) const;
  QColor Q(Color c) const { return QColor(c.r, c.g, c.b, c.a); }
  QRect Inner(const Rect& r) const { return QRect(r.left, r.top, r.Width(), r.Height()); }

  QImage& target_;
  QPainter painter_;
  QPen pen_;
  QBrush brush_;
  Font font_;
  bool textAntialias_ = true;
  Color textColor_{0, 0, 0, 255};
  Color backColor_{255, 255, 255, 255};
  BackgroundMode backMode_ = BackgroundMode::kOpaque;
  QPoint current_;
};

}  // namespace tuvo::desk
