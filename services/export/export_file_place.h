#pragma once
// Where an export file may go: only below the configured export roots. A
// client's folder is resolved through the part of it that exists (links
// followed, as the kernel would) and must stay inside a root; "..", a name
// prefix that is not a single plain file-name word and a link in place of
// the file itself are refused. The file is made by this export (never
// through a link), so removing it later touches nothing else.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvo::exportavi {

// A file-name word: not empty, no "/", "\", control characters, not "." or
// "..", at most 200 bytes.
bool IsPlainName(const std::string& prefix);

// The real folder for `clientPath` (empty: the first root; relative: below
// the first root), created with its missing parents; nothing when it would
// leave every root (the reason in `why`). Roots are made real first; a root
// that does not exist is created.
// `madeTop`, when given, receives the outermost folder this call created
// (empty when the folder existed).
std::optional<std::string> ResolveExportFolder(const std::string& clientPath, const std::vector<std::string>& roots,
                                               std::string& why, std::string* madeTop = nullptr);

// Removes `folder` and its parents up to and including `top` while they are
// empty: what an export made for a file it did not leave.
void RemoveEmptyFolders(const std::string& folder, const std::string& top);

// The bytes of the regular files below the roots (links are not followed).
uint64_t BytesBelowRoots(const std::vector<std::string>& roots);

// A file this export made: its path and identity.
struct ExportFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

// Creates `folder`/`name` for writing (an earlier regular file of that name
// is replaced, a link or anything else refused): the open descriptor, or -1.
int CreateExportFile(const std::string& folder, const std::string& name, ExportFile& made, std::string& why);

// Removes the file only when the path still names the file that was made.
bool RemoveExportFile(const ExportFile& made);

}  // namespace tuvo::exportavi
