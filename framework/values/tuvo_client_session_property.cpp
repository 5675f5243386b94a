#include "framework/values/tuvo_client_session_property.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "framework/base/base_lock_convention.h"
#include "framework/base/clock.h"
#include "framework/base/program_identity.h"
#include "framework/base/util_system_info.h"
#include "framework/values/config_file_io.h"
#include "framework/values/service_control.h"
#include "framework/values/shift_jis_text.h"
#include "framework/values/util_value_codec.h"
#include "framework/values/util_values_io.h"
#include "platform/folders/folders.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

enum Tag : int32_t { kTagSetTargetNode = 14, kTagSetTargetAddress = 15, kTagStart = 20, kTagStop = 21, kTagSave = 59,
                     kTagLastWrite = 61 };

constexpr int32_t kRestartPauseMs = 100;

// `TuvoServiceObjectCommon.saveXml` under the program's settings key, held
// to 0..1 like every setting: 1 saves the plain ".xml" form, 0 (default, and
// every value below it) the enciphered ".cfg" form.
bool SaveXmlSetting() { return UtilSystemInfo(0).GetRegValue("TuvoServiceObjectCommon.saveXml", 0, 0, 1) == 1; }

// "YYYYMMDDhhmmssmmm" in local time (daylight saving included).
std::string LocalTimeDigits(int64_t wallMs) {
  const std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
  std::tm t{};
  localtime_r(&seconds, &t);
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(wallMs % 1000));
  return text;
}

// Moves `current` aside as `back` (an older backup goes). With `keep`, the
// current name stays in place too (a hard link, or a copy), so the target
// never goes missing before the new file takes its name.
bool KeepBackup(const fs::path& current, const fs::path& back, bool keep) {
  if (!FileExists(current)) return true;
  std::error_code ec;
  fs::remove(back, ec);
  if (!keep) return std::rename(current.c_str(), back.c_str()) == 0;
  fs::create_hard_link(current, back, ec);
  if (!ec) return true;
  return fs::copy_file(current, back, fs::copy_options::overwrite_existing, ec);
}

}  // namespace

TuvoClientSessionPropertyImp::TuvoClientSessionPropertyImp(int32_t /*argument*/)
    : TuvoClientSessionProperty(ImplementationRole{}), folders_(DefaultConfigFolders()) {
  log_.SetName(BaseString("TuvoClientSessionProperty"));
}

void TuvoClientSessionPropertyImp::SetFolders(const ConfigFolders& folders) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 0)) return;
  folders_ = folders;
}

bool TuvoClientSessionPropertyImp::SetTarget(const BaseString& target, const BaseString& first,
                                             const BaseString& second, int32_t number, int32_t sessionNumber) {
  const std::string text = target.Str();
  const size_t open = text.find('[');
  const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
  const std::string service = text.substr(0, open);
  int32_t instance = -1;
  if (close != std::string::npos) instance = std::atoi(text.substr(open + 1, close - open - 1).c_str());
  std::string node = close != std::string::npos ? text.substr(close + 1) : std::string();
  if (!node.empty() && node.front() == '/') node.erase(0, 1);
  return SetTargetNode(BaseString(service), instance, BaseString(node), first, second, number, sessionNumber);
}

bool TuvoClientSessionPropertyImp::SetTargetNode(const BaseString& service, int32_t instance, const BaseString& node,
                                                 const BaseString& /*first*/, const BaseString& /*second*/,
                                                 int32_t /*number*/, int32_t /*sessionNumber*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTargetNode)) return false;
  serviceName_ = service.Str();
  instance_ = instance;
  node_ = node.Str();
  localSetting_ = node_ == "localSetting";
  localDirect_ = node_ == "localDirect";
  return true;
}

bool TuvoClientSessionPropertyImp::SetTargetAddress(const BaseString& /*address*/, int32_t /*port*/,
                                                    const BaseString& node, const BaseString& /*first*/,
                                                    const BaseString& /*second*/, int32_t /*number*/,
                                                    int32_t /*sessionNumber*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTargetAddress)) return false;
  node_ = node.Str();  // the mode stays as the last target node set it
  return true;
}

bool TuvoClientSessionPropertyImp::StartProperty(bool /*active*/, bool /*readOnly*/, int32_t /*waitMs*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
  fs::path loaded;
  bool ok = false;
  if (localSetting_) {
    ok = LoadLocalSetting(tree_, folders_, serviceName_, log_, loaded);
  } else if (localDirect_) {
    ok = LoadLocalDirect(tree_, folders_, serviceName_, log_, loaded);
  }
  if (ok) loadedFile_ = loaded;
  // A failed start leaves defaults in the tree where the files could not be
  // read; saving those would replace the files the operator must repair.
  loaded_ = ok;
  loadedDirect_ = localDirect_;
  loadedService_ = serviceName_;
  return ok;
}

bool TuvoClientSessionPropertyImp::StopProperty(int32_t /*waitMs*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStop)) return false;
  return IsLocal();
}

bool TuvoClientSessionPropertyImp::SaveProperty() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSave)) return false;
  if (!IsLocal()) return false;
  if (HoldsTargetFiles() && SaveLocal()) return true;
  log_.Error(kTagSave, BaseString(""), BaseString("config save error"));
  return false;
}

// Writes the whole new file beside the target first; only when it is on disk
// are the old files kept as backups and the new one renamed over the target,
// so a failed save moves nothing and loses nothing.
bool TuvoClientSessionPropertyImp::SaveLocal() {
  const bool xml = SaveXmlSetting();
  const fs::path& folder = localSetting_ ? folders_.setting : folders_.conf;
  const std::string stem = serviceName_ + (localSetting_ ? "_setting" : "_config");
  const std::string extension = xml ? ".xml" : ".cfg";
  const std::string otherExtension = xml ? ".cfg" : ".xml";
  const fs::path target = folder / (stem + extension);

  std::string bytes;
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!io.SaveMemory(tree_, bytes, localDirect_)) return false;
  if (!xml) {
    bytes = UtilValueCodec(0, 0, kMakeOwning).Encode(bytes);
    if (bytes.empty()) return false;
  }
  if (!platform::EnsureFolder(folder)) return false;
  const fs::path temporary = WriteTemporarySibling(target, bytes);
  if (temporary.empty()) return false;

  const fs::path other = folder / (stem + otherExtension);
  const fs::path otherBack = folder / (stem + "_back" + otherExtension);
  std::error_code ec;
  if (!KeepBackup(target, folder / (stem + "_back" + extension), true) || !KeepBackup(other, otherBack, false)) {
    fs::remove(temporary, ec);
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    fs::remove(temporary, ec);
    if (!FileExists(other) && FileExists(otherBack)) std::rename(otherBack.c_str(), other.c_str());
    return false;
  }
  // The dated copy is a courtesy; its failure does not fail the save.
  const fs::path dated = folders_.log / (stem + "-" + LocalTimeDigits(Clock::WallMs()).substr(0, 14) + extension);
  if (platform::EnsureFolder(folders_.log)) fs::copy_file(target, dated, fs::copy_options::overwrite_existing, ec);
  return true;
}

bool TuvoClientSessionPropertyImp::RebootService(const BaseString& service, int32_t flag, int32_t waitMs) {
  const std::string name = service.Str();
  if (!name.empty() || flag != 0) {
    // Only the system's own services may be restarted, and only by name.
    if (!IsKnownServiceName(name)) {
      log_.Error(0, BaseString("RebootService"), BaseString("unknown service -") + name.c_str());
      return false;
    }
    const fs::path program = ServiceControlProgram();
    const bool stopped = RunProgram(program, {"stop", name}, waitMs);
    Clock::SleepMs(kRestartPauseMs);
    const bool started = RunProgram(program, {"start", name}, waitMs);
    return stopped && started;
  }
  // The install folder is the one above the configuration folder, so it
  // follows the `path` setting as the configuration does.
  return RunProgram(DefaultConfigFolders().conf.parent_path() / "bin" / "RestartService.sh", {}, waitMs);
}

BaseString TuvoClientSessionPropertyImp::GetLastWriteTime() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagLastWrite)) return BaseString(0, 0, kMakeEmpty);
  if (!IsLocal() || loadedFile_.empty()) return BaseString("");
  struct stat info {};
  if (::stat(loadedFile_.c_str(), &info) != 0) return BaseString("");
  const int64_t ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  return BaseString(LocalTimeDigits(ms));
}

}  // namespace tuvo
