#pragma once
// The strings of the viewer's own version block and the system test of the
// start-up.
#include <string>

namespace tuvo::viewer {

class CFileVersionInfo {
 public:
  virtual ~CFileVersionInfo() = default;
  // Kind 1..12: Comments, CompanyName, FileDescription, FileVersion,
  // InternalName, LegalCopyright, Trademarks, OriginalFilename, ProductName,
  // ProductVersion, PrivateBuild, SpecialBuild; "" for any other kind.
  std::string GetVersionString(int kind) const;
  // The major version of the platform the viewer supports; the start-up
  // accepts only 5, which this build of the platform always is.
  int GetOSMajorVersion() const { return 5; }
};

// The about text: ProductName + "  Version " + the file version with ", "
// made ".", its second and third "." removed and cut to 7 characters.
std::string AboutVersionText(const CFileVersionInfo& info);

}  // namespace tuvo::viewer
