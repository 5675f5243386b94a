/*
 * Builds the skin folder's path and points the one static bitmap table at whichever folder a
 * caller passes.
 */
#include "viewer/skin/skin_folder.h"

#include "platform/desktop/bitmaps.h"
#include "platform/folders/folders.h"

namespace tuvo::viewer {

std::filesystem::path ProgramSkinFolder() {
  return platform::ProgramFolder() / "skin";
}

void UseSkinPictures(const std::filesystem::path& folder) {
  desk::Bitmaps::Clear();
  desk::Bitmaps::SetFolder(folder);
}

}  // namespace tuvo::viewer
