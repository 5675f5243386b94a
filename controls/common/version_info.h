#pragma once
// The version resource of a control library and the version text built from
// it. Each control carries its resource as data of its own library; a
// control without one passes null.
#include <array>
#include <string>

namespace tuvo::controls {

// The twelve strings of a version resource, by item number 1 to 12:
// "Comments", "CompanyName", "FileDescription", "FileVersion",
// "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
// "ProductName", "ProductVersion", "PrivateBuild", "SpecialBuild".
struct VersionResource {
  std::array<const char*, 12> items{};
};

// Item 1..12 of the resource; any other item, or no resource, gives "".
std::string GetVersionString(const VersionResource* resource, int item);
// ProductName + "  Version " + the file version with ", " made ".", the
// second and third point removed and cut to 7 characters
// ("5, 3, 0, 101" -> "5.30101").
std::string BuildVersionText(const VersionResource* resource);

}  // namespace tuvo::controls
