#pragma once
// The discovery cache: the unit's working configuration tree with every
// unit's services, read by every program's name resolution. It may be read
// by other users of the machine, so it never carries the user list or a
// password; and since readers open it at any moment, it is written whole
// beside its place and renamed over it.
#include <cstdint>
#include <filesystem>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::discovery {

inline constexpr const char* kCacheFileName = "tuvo.discovery_cache.xml";

// A copy of `tree` without "/users" and without any node whose name
// contains "pass" (any case), with its subtree.
UtilValues SanitisedCopy(const UtilValues& tree);

// The file bytes of the sanitised `tree`; false when it cannot be written.
bool CacheText(const UtilValues& tree, std::string& text);
// Writes `text` to `file` (mode 0640) through a temporary file: up to
// `attempts` tries `pauseMs` apart. True once written.
bool WriteCache(const std::string& text, const std::filesystem::path& file, int32_t attempts, int32_t pauseMs);

// Writes the sanitised `tree` to `file` (mode 0640): up to `attempts`
// tries `pauseMs` apart. True once written.
bool ExportCache(const UtilValues& tree, const std::filesystem::path& file, int32_t attempts = 100,
                 int32_t pauseMs = 50);

}  // namespace tuvo::discovery
