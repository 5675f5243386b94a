/*
 * Turns a comma-separated file version into display text by one pass over the characters and a
 * split at the second dot.
 */
#include "viewer/panels/version_line.h"

namespace tuvo::viewer {

std::string VersionLine(const std::string& product, const std::string& fileVersion) {
  std::string v;
  for (size_t i = 0; i < fileVersion.size(); ++i) {
    if (fileVersion.compare(i, 2, ", ") == 0) {
      v += '.';
      ++i;
    } else {
      v += fileVersion[i];
    }
  }
  const size_t first = v.find('.');
  const size_t second = first == std::string::npos ? first : v.find('.', first + 1);
  // With fewer than two dots nothing is bracketed: "3, 1" ends as "3.1".
  if (second != std::string::npos) v = v.substr(0, second) + " (" + v.substr(second + 1) + ")";
  return product + "  Version " + v;
}

}  // namespace tuvo::viewer
