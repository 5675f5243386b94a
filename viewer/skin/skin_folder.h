#pragma once
// Where the viewer's skin pictures come from: "<program folder>/skin", one
// PNG per bitmap id, read on demand through the desktop layer's bitmaps.
#include <filesystem>

namespace tuvo::viewer {

// The program folder's skin folder.
std::filesystem::path ProgramSkinFolder();
// Bitmap ids are read from `folder` from now on (the pictures already in the
// table are dropped, so a folder replaces the one before it).
void UseSkinPictures(const std::filesystem::path& folder);

}  // namespace tuvo::viewer
