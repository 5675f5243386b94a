#include "services/camera-sorn/camera_cache_file.h"

#include "platform/clock/clock.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/config/config_save.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo::camerasorn {
namespace {

namespace fs = std::filesystem;

// The viewer's user reads the file too; it holds no secret.
void MakeReadable(const fs::path& file) {
  std::error_code ignored;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ignored);
}

}  // namespace

CacheWrite ExportCameraCache(const UtilValues& tree, const fs::path& file, const fs::path& logFolder,
                             const std::string& service) {
  UtilValues shared(tree);
  std::string text;
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!shared.HasImplementation() || !io.SaveMemory(shared, text, true)) return CacheWrite::kFailed;
  std::string current;
  if (ReadFileBounded(file, current) && current == text) return CacheWrite::kUnchanged;
  std::error_code ignored;
  fs::create_directories(file.parent_path(), ignored);
  if (!WriteFileAtomically(file, text)) return CacheWrite::kFailed;
  MakeReadable(file);
  // The dated copy is a record of what was served; its failure leaves the
  // cache written.
  const fs::path dated =
      logFolder / (service + "_cache-" + LocalTimeDigits(Clock::WallMs()).substr(0, 14) + ".xml");
  fs::create_directories(logFolder, ignored);
  if (WriteFileAtomically(dated, text)) MakeReadable(dated);
  return CacheWrite::kWritten;
}

bool ParseCameraCache(std::string_view bytes, UtilValues& tree) {
  UtilValues parsed(0, kValuesTree, kMakeShared);
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!parsed.HasImplementation() || !io.LoadMemory(parsed, bytes)) return false;
  if (parsed.GetId(PathText("/cameraList")) <= 0) return false;
  tree.Share(parsed);
  return true;
}

bool ImportCameraCache(const fs::path& file, UtilValues& active) {
  std::string bytes;
  UtilValues parsed;
  if (!ReadFileBounded(file, bytes) || !ParseCameraCache(bytes, parsed)) return false;
  // Read again into the tree itself: a copy would lose the list
  // attributes that new entries are made by.
  active.DeleteChildNodes(0);
  UtilValuesIO io(0, 0, kMakeOwning);
  return io.LoadMemory(active, bytes);
}

}  // namespace tuvo::camerasorn
