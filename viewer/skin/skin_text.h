#pragma once
// The caption drawing shared by the skin button and the skin static: a font
// family that exists (else the generic sans face), a size in points, style
// bits, word-ellipsis trimming, anti-aliased, in a rectangle one pixel in
// from the left and right.
#include <string>

#include "platform/desktop/painter.h"

namespace tuvo::viewer {

// Packs the first colour of a six-integer colour call (each part modulo 256).
desk::Color SkinColor(int red, int green, int blue);

// The family the caption is drawn in: `face`, or `windowFace` when `face` is
// empty; the generic sans family when neither names an installed family.
std::string CaptionFamily(const std::string& face, const std::string& windowFace);

// alignment: 0 near, 1 centre, 2 far; vertically centred. The text breaks
// between words and at its line breaks into lines as long as they fit the
// box; a text too long for the box shows the lines that fit, the last one cut
// with an ellipsis (a box of one line: cut at a word).
void DrawCaption(desk::Painter& painter, const desk::Rect& rect, const std::string& text, const std::string& face,
                 const std::string& windowFace, int sizePoints, int style, desk::Color color, int alignment);

}  // namespace tuvo::viewer
