/*
 * Paints the placeholder pictures on the caller's painter. Each function fills the whole bounds
 * first, then sets the font, pen or colours it uses and draws on top, so the fill has to come
 * before everything else.
 */
#include "controls/common/placeholder.h"

namespace tuvo::controls {
namespace {

constexpr desk::Color kWhite = desk::Rgb(255, 255, 255);
constexpr desk::Color kLightGrey = desk::Rgb(192, 192, 192);
constexpr desk::Color kBlack = desk::Rgb(0, 0, 0);
const desk::Font kPlaceholderFont{"", 13};

}  // namespace

void DrawNamePlaceholder(desk::Painter& painter, const desk::Rect& bounds, const std::string& name) {
  painter.FillRect(bounds, kLightGrey);
  painter.SetFont(kPlaceholderFont);
  painter.SetTextColor(kBlack);
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  painter.DrawText(name, bounds, desk::kTextCenter | desk::kTextVCenter | desk::kTextSingleLine);
}

void DrawEllipsePlaceholder(desk::Painter& painter, const desk::Rect& bounds) {
  painter.FillRect(bounds, kWhite);
  painter.SetPen(kBlack);
  // The brush matches the fill, so only the black outline of the ellipse shows.
  painter.SetBrush(kWhite);
  painter.Ellipse(bounds);
}

void DrawVersionPlaceholder(desk::Painter& painter, const desk::Rect& bounds, const std::string& prefix,
                            const std::string& versionText) {
  painter.FillRect(bounds, kWhite);
  painter.SetFont(kPlaceholderFont);
  painter.SetTextColor(kBlack);
  painter.SetBkMode(desk::BackgroundMode::kOpaque);
  painter.SetBkColor(kWhite);
  // The offset counts from the corner of the bounds: bounds starting at (12, 34) put the text at
  // (17, 39).
  painter.TextOut(bounds.left + 5, bounds.top + 5, prefix + versionText);
}

}  // namespace tuvo::controls
