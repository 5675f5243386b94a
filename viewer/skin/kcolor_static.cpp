/*
 * Stores the look of a caption and draws it over an optional stretched picture. The two-argument
 * SetText repaints at once, while the font, colour and picture setters only store their values for
 * the next paint.
 */
#include "viewer/skin/kcolor_static.h"

#include <QWidget>

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/painter.h"
#include "viewer/skin/skin_text.h"

namespace tuvo::viewer {

int CKColorStatic::SetTextFont(const std::string& face, int size, int style) {
  fontFace_ = face;
  fontSize_ = size;
  fontStyle_ = style;
  return 0;
}

int CKColorStatic::SetTextColor(int r, int g, int b, int r2, int g2, int b2) {
  textColor_ = SkinColor(r, g, b);
  textColor2_ = SkinColor(r2, g2, b2);
  return 0;
}

int CKColorStatic::SetBackColor(int r, int g, int b, int r2, int g2, int b2) {
  backColor_ = SkinColor(r, g, b);
  backColor2_ = SkinColor(r2, g2, b2);
  return 0;
}

int CKColorStatic::SetBitmap(int id) {
  bitmapId_ = id;
  bitmap_ = desk::Bitmaps::Get(id);
  return 0;
}

int CKColorStatic::SetText(const std::string& text, int alignment) {
  alignment_ = (alignment >= 0 && alignment <= 2) ? alignment : 1;
  text_ = text;
  // The text is kept twice: as the window text, which wins, and in text_ as the fallback for
  // ShownText.
  desk::Window::SetText(text);
  Invalidate();
  UpdateNow();
  return 0;
}

// If the window text is later emptied through the base class, the last text given with an
// alignment shows again.
std::string CKColorStatic::ShownText() const {
  const std::string window = Text();
  return window.empty() ? text_ : window;
}

// The attribute belongs to the widget, so it is set once the window has been created.
void CKColorStatic::OnCreate() { Widget()->setAttribute(Qt::WA_TransparentForMouseEvents); }

void CKColorStatic::OnPaint(desk::Painter& painter) {
  const desk::Rect client = ClientRect();
  if (!bitmap_.isNull()) {
    painter.StretchBlt(client, bitmap_, desk::Rect::FromSize(0, 0, bitmap_.width(), bitmap_.height()));
  }
  DrawCaption(painter, client, ShownText(), fontFace_, GetFont().face, fontSize_, fontStyle_, textColor_, alignment_);
}

}  // namespace tuvo::viewer
