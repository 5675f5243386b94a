#pragma once
// System information: the program's name and module path, its folders, its
// settings (integers read with a default and a range, every call reading
// the store again), unique temporary files, the framework clock and the
// system name, which is also the key of the value cipher.
#include <cstdint>
#include <string>

#include "framework/base/base_log.h"
#include "framework/base/base_mutex_lock.h"
#include "framework/base/base_string.h"
#include "framework/base/util_singleton_handle.h"

namespace tuvo {

class UtilSystemInfo : public UtilSingletonHandle<UtilSystemInfo> {
 public:
  explicit UtilSystemInfo(int32_t slot = 0) : UtilSingletonHandle(slot) {}

  // The named 4-byte setting under the program's settings key, `def` when
  // missing or not a number, then held to [minimum, maximum].
  virtual int32_t GetRegValue(const char* name, int32_t def, int32_t minimum, int32_t maximum) {
    TUVO_FORWARD(GetRegValue(name, def, minimum, maximum), 0);
  }
  // Milliseconds; -120001 when the object was made, wrapping as 32 bits.
  virtual int32_t GetTickTime() { TUVO_FORWARD(GetTickTime(), 0); }
  // The full name of a new empty file in the log folder; empty on failure.
  virtual BaseString CreateTmpFileName() { TUVO_FORWARD(CreateTmpFileName(), BaseString()); }
  virtual BaseString GetConfPath() { TUVO_FORWARD(GetConfPath(), BaseString()); }
  virtual BaseString GetDataPath() { TUVO_FORWARD(GetDataPath(), BaseString()); }
  // The module path when `full`, else the program name.
  virtual BaseString GetModuleName(bool full) { TUVO_FORWARD(GetModuleName(full), BaseString()); }
  // A null text leaves the name as it is.
  virtual void SetSystemName(const char* name) { TUVO_FORWARD_VOID(SetSystemName(name)); }
  virtual const char* GetSystemName() { TUVO_FORWARD(GetSystemName(), ""); }

 protected:
  explicit UtilSystemInfo(ImplementationRole role) : UtilSingletonHandle(role) {}
};

class UtilSystemInfoWin final : public UtilSystemInfo {
 public:
  static constexpr int32_t kClockStart = -120001;
  static constexpr size_t kMaxPathSetting = 19;
  static constexpr const char* kDefaultSystemName = "plex7";
  static constexpr const char* kSystemNameSetting = "systemName";

  explicit UtilSystemInfoWin(int32_t argument = 0);
  UtilSystemInfoWin(const UtilSystemInfoWin&) = delete;
  UtilSystemInfoWin& operator=(const UtilSystemInfoWin&) = delete;

  int32_t GetRegValue(const char* name, int32_t def, int32_t minimum, int32_t maximum) override;
  int32_t GetTickTime() override;
  BaseString CreateTmpFileName() override;
  BaseString GetConfPath() override { return BaseString(confPath_); }
  BaseString GetDataPath() override { return BaseString(dataPath_); }
  BaseString GetModuleName(bool full) override { return BaseString(full ? modulePath_ : programName_); }
  void SetSystemName(const char* name) override;
  const char* GetSystemName() override;
  UtilSystemInfoWin* GetSelf() { return this; }

  // Not forwarded: where the daily log files go.
  const std::string& GetLogPath() const { return logPath_; }
  const std::string& GetSettingsKey() const { return settingsKey_; }

 private:
  void Init(int32_t argument);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
  std::string settingsKey_;
  std::string logPath_;
  std::string confPath_;
  std::string dataPath_;
  std::string modulePath_;
  std::string programName_;
  int64_t clockBase_ = 0;
  std::string systemName_;
};

}  // namespace tuvo
