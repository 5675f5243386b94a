/*
 * Maps the kind numbers of a version block to the viewer's constants, with an empty text for
 * unlisted kinds, and builds the about line from two of them.
 */
#include "viewer/shell/file_version_info.h"

#include "viewer/panels/version_line.h"

namespace tuvo::viewer {

std::string CFileVersionInfo::GetVersionString(int kind) const {
  switch (kind) {
    case 3: return "Maral Viewer";
    case 4: return kViewerFileVersion;
    case 5: return "Maral";
    case 6: return kViewerLegalNotice;
    case 8: return "Maral";
    case 9: return kViewerProductName;
    case 10: return kViewerFileVersion;
    default: return {};
  }
}

std::string AboutVersionText(const CFileVersionInfo& info) {
  std::string v = info.GetVersionString(4);
  for (size_t at; (at = v.find(", ")) != std::string::npos;) v.replace(at, 2, ".");
  const size_t first = v.find('.');
  if (first != std::string::npos) {
    size_t second = v.find('.', first + 1);
    if (second != std::string::npos) {
      v.erase(second, 1);
      // The erasure moved the text up by one, so the search goes on at the same position.
      const size_t third = v.find('.', second);
      if (third != std::string::npos) v.erase(third, 1);
    }
  }
  return info.GetVersionString(9) + "  Version " + v.substr(0, 7);
}

}  // namespace tuvo::viewer
