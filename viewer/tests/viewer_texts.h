#pragma once
// The viewer's localized texts for the tests that show them: the shipped
// trees (viewer/sample/conf/localized.JP and .EG) as the information control
// hands them out by key, in Japanese ("JPN") or English (any other code).
// Empty when the trees are not there.
#include <map>
#include <string>

namespace tuvo::viewer::test {

std::map<std::string, std::string> ViewerTexts(const std::string& language);

}  // namespace tuvo::viewer::test
