#pragma once
// The tool's reads and writes of whole files, with the reason when one is
// refused: the operator has to know whether a name is a folder, a device, a
// file too large to be a configuration file, or just missing.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tuvo::conf_tool {

// Reads `file` whole when it is a regular file of at most `limit` bytes.
// Anything else is refused before a byte is read (a device or a pipe could
// block or never end; a sparse file could claim gigabytes); `reason` then
// is a whole message: what could not be read, and why.
bool ReadInput(const std::filesystem::path& file, size_t limit, std::string& out, std::string& reason);

// Writes `bytes` as `target` atomically (a sibling temporary file, synced,
// renamed). An existing `target` is replaced only with `replace`; without it
// the rename itself refuses, so a file made meanwhile is not lost either.
bool WriteOutput(const std::filesystem::path& target, std::string_view bytes, bool replace, std::string& reason);

// "64 MiB", "85.2 MB" style sizes for messages.
std::string SizeText(unsigned long long bytes);

}  // namespace tuvo::conf_tool
