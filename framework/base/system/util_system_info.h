#pragma once
// System information: the program's name and module path, its folders, its
// settings (integers read with a default and a range, every call reading
// the store again), unique temporary files, the framework clock and the
// system name, which is also the key of the value cipher.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/base/load/cpu_load_sampler.h"
#include "framework/base/load/util_load_control.h"
#include "framework/base/text/base_string.h"
#include "framework/base/object/util_singleton_handle.h"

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

  // Load control. Sessions are known by their own address.
  virtual int32_t GetCpuTime() { TUVO_FORWARD(GetCpuTime(), 0); }
  virtual int32_t GetWorkRatio(bool server) { TUVO_FORWARD(GetWorkRatio(server), 0); }
  virtual bool SetRateAmountClientMax(int32_t fps) { TUVO_FORWARD(SetRateAmountClientMax(fps), false); }
  virtual bool AddClient(const void* session) { TUVO_FORWARD(AddClient(session), false); }
  virtual bool DeleteClient(const void* session) { TUVO_FORWARD(DeleteClient(session), false); }
  virtual int32_t SetRateAndGetRatioClient(const void* session, int32_t rate) {
    TUVO_FORWARD(SetRateAndGetRatioClient(session, rate), 0);
  }
  virtual bool FrameCountClient() { TUVO_FORWARD(FrameCountClient(), false); }
  virtual bool SetRateAmountServerMax(int32_t fps, bool priority) {
    TUVO_FORWARD(SetRateAmountServerMax(fps, priority), false);
  }
  virtual bool AddServer(const void* session) { TUVO_FORWARD(AddServer(session), false); }
  virtual bool DeleteServer(const void* session) { TUVO_FORWARD(DeleteServer(session), false); }
  virtual int32_t SetRateAndGetRatioServer(const void* session, int32_t rate, bool priority) {
    TUVO_FORWARD(SetRateAndGetRatioServer(session, rate, priority), 0);
  }
  virtual bool FrameCountServer() { TUVO_FORWARD(FrameCountServer(), false); }

 protected:
  explicit UtilSystemInfo(ImplementationRole role) : UtilSingletonHandle(role) {}
};

class UtilSystemInfoWin final : public UtilSystemInfo {
 public:
  static constexpr int32_t kClockStart = -120001;
  static constexpr const char* kDefaultSystemName = "plex7";
  static constexpr const char* kSystemNameSetting = "systemName";

  explicit UtilSystemInfoWin(int32_t argument = 0);
  ~UtilSystemInfoWin() override;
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

  // One timer step: sample, control, reports (the timer calls it every 200 ms).
  bool ThreadCall(int32_t argument) override;
  int32_t GetCpuTime() override;
  int32_t GetWorkRatio(bool server) override;
  bool SetRateAmountClientMax(int32_t fps) override;
  bool AddClient(const void* session) override;
  bool DeleteClient(const void* session) override;
  int32_t SetRateAndGetRatioClient(const void* session, int32_t rate) override;
  bool FrameCountClient() override;
  bool SetRateAmountServerMax(int32_t fps, bool priority) override;
  bool AddServer(const void* session) override;
  bool DeleteServer(const void* session) override;
  int32_t SetRateAndGetRatioServer(const void* session, int32_t rate, bool priority) override;
  bool FrameCountServer() override;

  // Where CPU counters are read (tests feed their own file).
  void SetCpuStatPath(std::string path);
  int32_t GetThreadFootprint() const { return footprint_.load(); }

  // Not forwarded: where the daily log files go.
  const std::string& GetLogPath() const { return logPath_; }
  const std::string& GetSettingsKey() const { return settingsKey_; }

 private:
  void Init(int32_t argument);
  void InitLoadControl();
  // Starts the timer on the first read of the load or the ratios.
  void StartTimerOnce();
  void MemoryReport();
  void FrameRateReport();
  int32_t SetRateAndGetRatio(UtilLoadControl::Pool pool, const void* session, int32_t rate, int32_t tag);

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

  BaseLog dumpMemory_{0, 0, kMakeOwning};
  BaseLog frameRate_{0, 0, kMakeOwning};
  std::atomic<int32_t> footprint_{0};
  CpuLoadSampler sampler_;
  std::unique_ptr<UtilLoadControl> load_;
  bool timerStarted_ = false;
  int64_t lastMemoryReportMs_ = 0;
  int64_t lastFrameRateReportMs_ = 0;
  // One block held in each size class, through which the pools are counted.
  std::array<BaseMemoryBlock, 8> blocks_{
      BaseMemoryBlock(256, kMakeOwning),    BaseMemoryBlock(2048, kMakeOwning),
      BaseMemoryBlock(8192, kMakeOwning),   BaseMemoryBlock(16000, kMakeOwning),
      BaseMemoryBlock(64000, kMakeOwning),  BaseMemoryBlock(256000, kMakeOwning),
      BaseMemoryBlock(1000000, kMakeOwning), BaseMemoryBlock(4000000, kMakeOwning)};
  OwnedWorkerThread timer_{this, "UtilSystemInfo.m_timer"};
};

}  // namespace tuvo
