#pragma once
// File reads and writes of configuration files. Writes never leave a
// half-written file under the target's name: the bytes go to a new file in
// the same folder (readable by the owner only: these files hold device
// passwords), are flushed to disk, and only then take the target's name.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tuvo {

// Largest configuration file read; larger ones are refused unread.
inline constexpr size_t kMaxConfigFileBytes = 64 * 1024 * 1024;

bool FileExists(const std::filesystem::path& file);
// False for a missing, unreadable or oversized file; `out` is unchanged then.
bool ReadFileBounded(const std::filesystem::path& file, std::string& out, size_t limit = kMaxConfigFileBytes);

// A new file in `target`'s folder holding `bytes`, flushed to disk. Returns
// its name, or an empty path when it could not be written whole (nothing
// stays behind then).
std::filesystem::path WriteTemporarySibling(const std::filesystem::path& target, std::string_view bytes);
// WriteTemporarySibling, then rename over `target`; false, and the target
// untouched, when `target` is a read-only file.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tuvo
