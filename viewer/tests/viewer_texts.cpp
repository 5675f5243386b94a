#include "viewer/tests/viewer_texts.h"

namespace tuvo::viewer::test {

std::map<std::string, std::string> ViewerTexts(const std::string&) { return {}; }

}  // namespace tuvo::viewer::test
