#pragma once
// The drawings of controls that show no picture: what a container shows in
// the control's place.
#include <string>

#include "platform/desktop/painter.h"

namespace tuvo::controls {

// Light grey with `name` centred on one line, transparent background.
void DrawNamePlaceholder(desk::Painter& painter, const desk::Rect& bounds, const std::string& name);
// White with an ellipse inscribed in the bounds.
void DrawEllipsePlaceholder(desk::Painter& painter, const desk::Rect& bounds);
// White with `prefix` followed by the version text at (5, 5).
void DrawVersionPlaceholder(desk::Painter& painter, const desk::Rect& bounds, const std::string& prefix,
                            const std::string& versionText);

}  // namespace tuvo::controls
