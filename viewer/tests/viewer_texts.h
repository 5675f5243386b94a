#pragma once
// The viewer's localized texts for the tests that show them: the keys the
// information control would hand out, in Japanese ("JPN") or English.
#include <map>
#include <string>

namespace tuvo::viewer::test {

std::map<std::string, std::string> ViewerTexts(const std::string& language);

}  // namespace tuvo::viewer::test
