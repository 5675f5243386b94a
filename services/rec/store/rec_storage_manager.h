#pragma once
// The purge. Every ten seconds it deletes, a few files at a time, the oldest
// recordings: first those older than the keeping period, then, while the
// free space of the recording volume is at or below the threshold, the
// oldest that remain. It walks only the folder scheme of the recording files
// (day folders of eight digits, hour folders of two, span files inside),
// never follows a link, and never deletes the file being written nor the
// last two completed ones.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "services/rec/store/rec_files_in_use.h"

namespace tuvo::rec {

class RecStorageManager : public UtilObject {
 public:
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t SetRecDir(const std::string& folder) = 0;
  virtual int32_t GetRecDir(std::string& folder) = 0;
  virtual int32_t SetSavePeriod(int32_t days) = 0;
  virtual int32_t GetSavePeriod(int32_t& days) = 0;
  virtual int32_t SetDeleteStartFreeSpace(int32_t gib) = 0;
  virtual int32_t GetDeleteStartFreeSpace(int32_t& gib) = 0;
};

class RecStorageManagerWin final : public RecStorageManager {
 public:
  static constexpr int32_t kTickMs = 10000;
  static constexpr int32_t kFilesPerStep = 10;
  static constexpr int32_t kDefaultSavePeriod = 30;
  static constexpr int32_t kDefaultDeleteStart = 2;

  struct Seams {
    bool ownThread = true;
    std::function<std::optional<uint64_t>(const std::string&)> freeBytes;  // default: the volume's
    // The volume's size; default the volume's, none (the configured
    // threshold) when only freeBytes is replaced.
    std::function<std::optional<uint64_t>(const std::string&)> totalBytes;
  };

  explicit RecStorageManagerWin(std::shared_ptr<RecFilesInUse> filesInUse);
  RecStorageManagerWin(std::shared_ptr<RecFilesInUse> filesInUse, Seams seams);
  ~RecStorageManagerWin() override;
  RecStorageManagerWin(const RecStorageManagerWin&) = delete;
  RecStorageManagerWin& operator=(const RecStorageManagerWin&) = delete;

  bool Lock(int32_t) override { return false; }
  bool Unlock(int32_t) override { return false; }
  bool ThreadCall(int32_t argument) override;

  int32_t Start() override;
  int32_t Stop() override;
  int32_t SetRecDir(const std::string& folder) override;
  int32_t GetRecDir(std::string& folder) override;
  int32_t SetSavePeriod(int32_t days) override;
  int32_t GetSavePeriod(int32_t& days) override;
  int32_t SetDeleteStartFreeSpace(int32_t gib) override;
  int32_t GetDeleteStartFreeSpace(int32_t& gib) override;

  // The purge steps (run by the tick; public for tests of one step).
  int32_t DeleteOldDays() TUVO_REQUIRES(objectLock_);
  int32_t DeleteForFreeSpace() TUVO_REQUIRES(objectLock_);

 private:
  bool LockObject(BaseMutexLock& lock, int32_t tag, const char* operation) TUVO_TRY_ACQUIRE(true, lock);
  // The smallest qualifying name in `folder`: digits only, `length` long,
  // a real folder (no link), a day or hour that exists, not undeletable.
  std::optional<std::string> FindOldest(const std::string& folder, size_t length);
  int32_t DeleteFiles(const std::string& folder, int32_t n);
  int32_t PurgeStep(const std::string& day, int32_t dayTag, const char* dayText) TUVO_REQUIRES(objectLock_);
  // Whether the recordings the purge may delete hold at least `needed`
  // bytes (the walk stops once they do).
  bool DeletableAtLeast(uint64_t needed) TUVO_REQUIRES(objectLock_);
  bool IsUndeletable(const std::string& path);
  void MarkUndeletable(const std::string& path);

  std::shared_ptr<RecFilesInUse> filesInUse_;
  Seams seams_;
  BaseLog log_{kLogInfo, 0, kMakeOwning};
  BaseMutexHolder objectLock_;  // held by every operation and the whole tick
  std::string recDir_ TUVO_GUARDED_BY(objectLock_);
  int32_t savePeriod_ TUVO_GUARDED_BY(objectLock_) = kDefaultSavePeriod;
  int32_t deleteStartFreeSpace_ TUVO_GUARDED_BY(objectLock_) = kDefaultDeleteStart;
  // The WARN that deleting cannot free enough, once per condition.
  bool unreachableReported_ TUVO_GUARDED_BY(objectLock_) = false;
  BaseMutexHolder undeletableLock_;
  std::set<std::string> undeletable_ TUVO_GUARDED_BY(undeletableLock_);
  OwnedWorkerThread thread_;
};

}  // namespace tuvo::rec
