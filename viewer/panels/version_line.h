#pragma once
// The program's version block as the login and error dialogs show it.
#include <string>

namespace tuvo::viewer {

inline constexpr const char* kViewerProductName = "Maral";
inline constexpr const char* kViewerFileVersion = "3, 1, 0, 1";
inline constexpr const char* kViewerLegalNotice = "Copyright (C) Orvane. All rights reserved.";

// product + "  Version " + the file version with every ", " made ".", the
// second "." made " (" and ")" appended: "5, 3, 1, 101" gives "5.3 (1.101)".
std::string VersionLine(const std::string& product, const std::string& fileVersion);

}  // namespace tuvo::viewer
