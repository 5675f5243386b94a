/*
 * Points the tests at the skin folder the build names in TUVO_SKIN_FOLDER.
 */
#include "viewer/panels/tests/panel_test_support.h"

#include "viewer/skin/skin_folder.h"

namespace tuvo::viewer::test {

void UseBuiltSkin() { UseSkinPictures(TUVO_SKIN_FOLDER); }

}  // namespace tuvo::viewer::test
