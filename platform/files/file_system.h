#pragma once
// The few file-system calls the recording store needs: free space of a
// volume, creating a folder with its parents, listing a folder without
// following links, and removing a file or an empty folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvo::platform {

// Bytes an unprivileged caller may still write on the volume of `path`;
// nothing when the volume cannot be queried.
std::optional<uint64_t> FreeBytes(const std::string& path);

// The size of the volume of `path`; nothing when it cannot be queried.
std::optional<uint64_t> TotalBytes(const std::string& path);

// Creates `path` and every missing parent (mode 0755). true when the folder
// exists afterwards.
bool MakeDirs(const std::string& path);

enum class EntryKind { kFile, kFolder, kOther };  // kOther: links, devices, sockets

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

// The entries of `path` except "." and ".."; a symbolic link is reported as
// kOther, never as what it points at. false when the folder cannot be read.
bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries);

// unlink / rmdir; false with errno set on failure.
bool RemoveFile(const std::string& path);
bool RemoveFolder(const std::string& path);

}  // namespace tuvo::platform
