/*
 * Reads single items of a version resource and joins two of them into the display text, with the
 * file version shortened on the way.
 */
#include "controls/common/version_info.h"

namespace tuvo::controls {
namespace {

constexpr int kFileVersion = 4;
constexpr int kProductName = 9;

std::string ShortFileVersion(std::string version) {
  for (size_t at = version.find(", "); at != std::string::npos; at = version.find(", ", at + 1)) {
    version.replace(at, 2, ".");
  }
  const size_t first = version.find('.');
  if (first != std::string::npos) {
    const size_t second = version.find('.', first + 1);
    if (second != std::string::npos) {
      version.erase(second, 1);
      const size_t third = version.find('.', second);
      if (third != std::string::npos) version.erase(third, 1);
    }
  }
  return version.substr(0, 7);
}

}  // namespace

std::string GetVersionString(const VersionResource* resource, int item) {
  if (resource == nullptr || item < 1 || item > 12) return {};
  const char* text = resource->items[static_cast<size_t>(item - 1)];
  // An item may be null, which std::string must not be built from.
  return text ? text : "";
}

std::string BuildVersionText(const VersionResource* resource) {
  return GetVersionString(resource, kProductName) + "  Version " +
         ShortFileVersion(GetVersionString(resource, kFileVersion));
}

}  // namespace tuvo::controls
