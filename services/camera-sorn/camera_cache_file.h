#pragma once
// The camera cache file: the service's whole active tree in the XML form,
// which the information control reads (and may write) instead of asking the
// service, and which a restart in cache mode imports.
//
// Written whole beside its place and renamed over it, so that a reader
// never sees half a file; rewritten, with a dated copy in the log folder,
// only when its bytes would change. Imported only when the whole file reads
// as a tree with a camera list; otherwise the tree is left as it was.
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/values/tree/util_values.h"

namespace tuvo::camerasorn {

enum class CacheWrite { kWritten, kUnchanged, kFailed };

// `file` is "<data>/conf/<service>_cache.xml"; the dated copy goes to
// `logFolder` as "<service>_cache-YYYYMMDDhhmmss.xml" (`service` names it).
CacheWrite ExportCameraCache(const UtilValues& tree, const std::filesystem::path& file,
                             const std::filesystem::path& logFolder, const std::string& service);

// A tree from the bytes of a cache file: false unless the whole text is a
// readable document holding "/cameraList".
bool ParseCameraCache(std::string_view bytes, UtilValues& tree);

// Replaces the content of `active` by the file's tree; false, with `active`
// untouched, when the file is missing, too large or does not parse.
bool ImportCameraCache(const std::filesystem::path& file, UtilValues& active);

}  // namespace tuvo::camerasorn
