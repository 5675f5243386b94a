/*
 * Resolves a client's folder to a real one below the export roots, creates and removes export
 * files there, and adds up the bytes the roots hold. ResolveExportFolder turns roots and request
 * into link-free paths, checks containment on those, and only then creates folders.
 * CreateExportFile records the new file's device and inode in an ExportFile, which
 * RemoveExportFile compares before deleting. The folder reported through madeTop is the upper
 * limit that RemoveEmptyFolders expects. No state is kept between calls.
 */
#include "services/export/export_file_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tuvo::exportavi {
namespace {

// In bytes. Write adds two underscores, two 17-digit times and ".avi", so a 200-byte prefix gives
// a 240-byte name, below the usual 255-byte limit.
constexpr size_t kLongestName = 200;

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// Both paths must already be resolved. The separator test keeps "/data/export2" out of root
// "/data/export"; root "/" already ends in its separator and is exempt.
bool Inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

// Calls mkdir on each leading part in turn: "/a/b" tries "/a", then "/a/b". An existing part is no
// error, and on failure errno is left for the caller's message.
bool MakeFolders(const std::string& path) {
  std::string built;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    built = path.substr(0, slash);
    if (!built.empty() && ::mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) return false;
    at = slash + 1;
  }
  return true;
}

// Empty words are dropped, so "/a//b/" gives "a" and "b"; "." and ".." are kept for the caller to
// handle.
std::vector<std::string> Words(const std::string& path) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) words.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return words;
}

}  // namespace

bool IsPlainName(const std::string& prefix) {
  if (prefix.empty() || prefix.size() > kLongestName || prefix == "." || prefix == "..") return false;
  for (const char c : prefix) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the control
    // character test without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> ResolveExportFolder(const std::string& clientPath, const std::vector<std::string>& roots,
                                               std::string& why, std::string* madeTop) {
  std::vector<std::string> realRoots;
  for (const std::string& root : roots) {
    if (root.empty() || root[0] != '/') continue;
    // The result is not needed: a root that still does not resolve is left out below.
    MakeFolders(root);
    if (const auto real = RealPath(root)) realRoots.push_back(*real);
  }
  if (realRoots.empty()) {
    why = "no export root";
    return std::nullopt;
  }
  for (const char c : clientPath) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      why = "control character in the path";
      return std::nullopt;
    }
  }
  const std::string wanted = clientPath.empty() ? realRoots.front()
                             : clientPath[0] == '/' ? clientPath
                                                    : realRoots.front() + "/" + clientPath;
  const std::vector<std::string> words = Words(wanted);
  // Words past the existing part are joined as text, so a ".." there would escape resolution.
  for (const std::string& word : words) {
    if (word == "..") {
      why = "\"..\" in the path";
      return std::nullopt;
    }
  }
  // The longest part that exists, made real; the rest is still to create.
  size_t existing = words.size();
  std::optional<std::string> base;
  // With only "/data/cam" present, "/data/cam/new/x" fails at 4 and 3 words and resolves at 2. The
  // break at 0 also keeps the unsigned count from wrapping.
  for (;; --existing) {
    std::string prefix = "/";
    for (size_t i = 0; i < existing; ++i) prefix += (i > 0 ? "/" : "") + words[i];
    base = RealPath(prefix);
    if (base || existing == 0) break;
  }
  if (!base) {
    why = "path not found";
    return std::nullopt;
  }
  std::string folder = *base;
  std::string outermost;  // the first folder still to create
  for (size_t i = existing; i < words.size(); ++i) {
    // Keeping "." would make the folder differ from its resolved form in the final comparison.
    if (words[i] == ".") continue;
    folder += (folder == "/" ? "" : "/") + words[i];
    if (outermost.empty()) outermost = folder;
  }
  if (madeTop != nullptr) *madeTop = outermost;
  const auto inRoot = [&](const std::string& path) {
    for (const std::string& root : realRoots) {
      if (Inside(path, root)) return true;
    }
    return false;
  };
  // Checked before MakeFolders, so a refused request creates no client folder.
  if (!inRoot(folder)) {
    why = "outside the export roots";
    return std::nullopt;
  }
  if (!MakeFolders(folder)) {
    why = std::string("cannot create the folder: ") + std::strerror(errno);
    return std::nullopt;
  }
  // A link put in while the folders were made would show here.
  const auto made = RealPath(folder);
  if (!made || *made != folder || !inRoot(*made)) {
    why = "the folder moved outside the export roots";
    return std::nullopt;
  }
  return folder;
}

int CreateExportFile(const std::string& folder, const std::string& name, ExportFile& made, std::string& why) {
  const std::string path = folder + "/" + name;
  struct stat before {};
  // lstat looks at the link itself, not its target, so a link is refused here.
  if (::lstat(path.c_str(), &before) == 0) {
    if (!S_ISREG(before.st_mode)) {
      why = "not a plain file: " + path;
      return -1;
    }
    ::unlink(path.c_str());
  }
  // O_EXCL makes the open fail if the name is still taken or was taken again after the unlink. The
  // caller owns the returned descriptor.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = "cannot create " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat after {};
  ::fstat(fd, &after);
  made = ExportFile{path, after.st_dev, after.st_ino};
  return fd;
}

bool RemoveExportFile(const ExportFile& made) {
  if (made.path.empty()) return false;
  struct stat now {};
  // A different file now under the same name has another identity and is left alone.
  if (::lstat(made.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != made.device ||
      now.st_ino != made.inode) {
    return false;
  }
  return ::unlink(made.path.c_str()) == 0;
}

uint64_t BytesBelowRoots(const std::vector<std::string>& roots) {
  namespace fs = std::filesystem;
  uint64_t total = 0;
  for (const std::string& root : roots) {
    std::error_code error;
    // An error ends the walk of this root only; what was counted so far stays in the total.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      std::error_code ignored;
      // is_regular_file follows links, hence the separate symlink test.
      if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) total += it->file_size(ignored);
    }
  }
  return total;
}

void RemoveEmptyFolders(const std::string& folder, const std::string& top) {
  if (top.empty() || folder.compare(0, top.size(), top) != 0) return;
  std::filesystem::path at(folder);
  for (;;) {
    std::error_code error;
    // remove() takes only an empty folder; anything else stays.
    if (!std::filesystem::remove(at, error) || error) return;
    // With top "/d/a" and folder "/d/a/b", "b" goes first, then "a"; the length test stops the
    // climb before "/d".
    if (at.string().size() <= top.size()) return;
    at = at.parent_path();
  }
}

}  // namespace tuvo::exportavi
