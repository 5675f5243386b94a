#pragma once
// Drawing of the skin's pictures from their table rows. Everything is drawn
// with vector shapes and fonts at fixed pixel sizes, so the same table gives
// the same pixels on every run.
#include <QImage>

#include "viewer/skin/pictures/skin_table.h"

namespace tuvo::viewer::skin {

// The picture of one row's id (a QGuiApplication must exist for the texts).
QImage PaintPicture(const SkinPicture& picture);

// The parts, by kind of picture.
QImage PaintButtonFace(const SkinPicture& picture);
QImage PaintScreen(const SkinPicture& picture);
QImage PaintDialogBack(const SkinPicture& picture);
QImage PaintDecor(const SkinPicture& picture);

}  // namespace tuvo::viewer::skin
