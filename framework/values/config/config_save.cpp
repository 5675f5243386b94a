/*
 * Turns a values tree into a file in one of two forms, plain or encoded, and keeps the preceding
 * file of either form as a backup. SaveConfigTree does everything that can fail on content first,
 * in memory and then in a temporary file, so the existing files are touched only once complete new
 * bytes are on disk. KeepBackup then sets the old files aside, and a rename puts the new one in
 * place.
 */
#include "framework/values/config/config_save.h"

#include <cstdio>
#include <ctime>

#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/tree/util_value_codec.h"
#include "framework/values/tree/util_values_io.h"
#include "platform/folders/folders.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

// Moves `current` aside as `back` (an older backup goes). With `keep`, the
// current name stays in place too (a hard link, or a copy), so the target
// never goes missing before the new file takes its name.
bool KeepBackup(const fs::path& current, const fs::path& back, bool keep) {
  // Nothing to back up counts as success, so a first save goes through; an older backup then stays
  // as it is.
  if (!FileExists(current)) return true;
  std::error_code ec;
  fs::remove(back, ec);
  if (!keep) return std::rename(current.c_str(), back.c_str()) == 0;
  // The link is a second name for the old contents. The later rename replaces only the target's
  // name, so the backup still holds the old data.
  fs::create_hard_link(current, back, ec);
  if (!ec) return true;
  return fs::copy_file(current, back, fs::copy_options::overwrite_existing, ec);
}

}  // namespace

bool SaveXmlSetting() { return UtilSystemInfo(0).GetRegValue("TuvoServiceObjectCommon.saveXml", 0, 0, 1) == 1; }

// For 5 March 2024, 14:07:09.042 local time, tm_year is 124 and tm_mon is 2, which gives
// "20240305140709042".
std::string LocalTimeDigits(int64_t wallMs) {
  const std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
  std::tm t{};
  localtime_r(&seconds, &t);
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(wallMs % 1000));
  return text;
}

bool SaveConfigTree(UtilValues& tree, const ConfigSave& save) {
  const std::string extension = save.xml ? ".xml" : ".cfg";
  const std::string otherExtension = save.xml ? ".cfg" : ".xml";
  const fs::path target = save.folder / (save.stem + extension);

  std::string bytes;
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!io.SaveMemory(tree, bytes, save.fullSave)) return false;
  if (!save.xml) {
    bytes = UtilValueCodec(0, 0, kMakeOwning).Encode(bytes);
    // An empty result means the encoding failed; going on would replace the configuration with an
    // empty file.
    if (bytes.empty()) return false;
  }
  if (!platform::EnsureFolder(save.folder)) return false;
  const fs::path temporary = WriteTemporarySibling(target, bytes);
  if (temporary.empty()) return false;

  const fs::path other = save.folder / (save.stem + otherExtension);
  const fs::path otherBack = save.folder / (save.stem + "_back" + otherExtension);
  std::error_code ec;
  // The other form must give up its name: PreferredConfigFile picks ".cfg" whenever it exists, so
  // one left behind would hide a newly saved ".xml".
  if (!KeepBackup(target, save.folder / (save.stem + "_back" + extension), true) ||
      !KeepBackup(other, otherBack, false)) {
    fs::remove(temporary, ec);
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    fs::remove(temporary, ec);
    if (!FileExists(other) && FileExists(otherBack)) std::rename(otherBack.c_str(), other.c_str());
    return false;
  }
  // Cutting to 14 digits drops the milliseconds, so two saves within one second share a name and
  // the later copy overwrites the earlier.
  const fs::path dated =
      save.datedFolder / (save.stem + "-" + LocalTimeDigits(Clock::WallMs()).substr(0, 14) + extension);
  if (platform::EnsureFolder(save.datedFolder)) {
    fs::copy_file(target, dated, fs::copy_options::overwrite_existing, ec);
  }
  return true;
}

}  // namespace tuvo
