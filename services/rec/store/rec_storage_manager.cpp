/*
 * Frees recording space in small steps, one hour folder at a time. A tick holds objectLock_
 * throughout and runs two checks, first age and then free space. Each picks the oldest day with
 * FindOldest and hands it to PurgeStep, which works on the oldest hour through DeleteFiles or
 * removes a day that has no hour left. What cannot be removed is remembered in undeletable_, so
 * the search moves on to the next oldest instead of trying the same path at every tick. The
 * setters take the same lock, so a tick works with one consistent set of settings.
 */
#include "services/rec/store/rec_storage_manager.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/files/file_system.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/ssa_time.h"
#include "services/rec/store/rec_store_settings.h"

namespace tuvo::rec {
namespace {

constexpr const char* kStorageName = "RecStorageManagerWin";
constexpr int64_t kDayMs = 86400000;

bool AllDigits(const std::string& name, size_t length) {
  return name.size() == length &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name the scheme gives a span file: the 17-digit time text and ".ssa".
bool IsSpanFileName(const std::string& name) {
  int64_t ms = 0;
  // The length is tested first because compare throws when its start lies past the end of the
  // name.
  return name.size() == kTimeTextLength + 4 && name.compare(kTimeTextLength, 4, ".ssa") == 0 &&
         ParseTimeText(std::string_view(name).substr(0, kTimeTextLength), ms);
}

// IsProtected compares paths as text, so a path built here must be spelled like the one passed to
// Opened or Closed. A folder ending in a slash therefore gets no second one.
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

RecStorageManagerWin::RecStorageManagerWin(std::shared_ptr<RecFilesInUse> filesInUse)
    : RecStorageManagerWin(std::move(filesInUse), Seams{}) {}

// A null filesInUse is replaced by an empty one, so the purge can ask it without a check; nothing
// is protected then.
RecStorageManagerWin::RecStorageManagerWin(std::shared_ptr<RecFilesInUse> filesInUse, Seams seams)
    : filesInUse_(filesInUse ? std::move(filesInUse) : std::make_shared<RecFilesInUse>()),
      seams_(std::move(seams)),
      recDir_(DefaultRecDir()),
      thread_(this, kStorageName, seams_.ownThread) {
  log_.SetName(kStorageName);
  // This must come before the default for freeBytes is filled in below: the lambda captures
  // whether freeBytes was empty, and afterwards it no longer is.
  if (!seams_.totalBytes) {
    seams_.totalBytes = [volume = !seams_.freeBytes](const std::string& path) {
      return volume ? platform::TotalBytes(path) : std::nullopt;
    };
  }
  if (!seams_.freeBytes) seams_.freeBytes = [](const std::string& path) { return platform::FreeBytes(path); };
}

RecStorageManagerWin::~RecStorageManagerWin() {
  // The worker ends before the lock is taken, since a tick in progress needs objectLock_ itself.
  thread_.End();
  BaseMutexLock lock(objectLock_);
  LockObject(lock, 28, "~RecStorageManagerWin");
}

// On false the caller must leave the guarded members alone; the public operations then return -2
// and leave their output argument untouched.
bool RecStorageManagerWin::LockObject(BaseMutexLock& lock, int32_t tag, const char* operation) {
  return LockOrReport(lock, objectLock_, log_, tag, "mutex timeout ", operation);
}

int32_t RecStorageManagerWin::Start() {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 16, "Start")) return -2;
  if (seams_.ownThread) thread_->Start(0, true, kTickMs, kTickMs);
  return 0;
}

int32_t RecStorageManagerWin::Stop() {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 17, "Stop")) return -2;
  if (seams_.ownThread) thread_->Suspend();
  return 0;
}

int32_t RecStorageManagerWin::SetRecDir(const std::string& folder) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 18, "SetRecDir")) return -2;
  recDir_ = folder;
  return 0;
}

int32_t RecStorageManagerWin::GetRecDir(std::string& folder) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 19, "GetRecDir")) return -2;
  folder = recDir_;
  return 0;
}

int32_t RecStorageManagerWin::SetSavePeriod(int32_t days) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 20, "SetSavePeriod")) return -2;
  savePeriod_ = days;
  return 0;
}

int32_t RecStorageManagerWin::GetSavePeriod(int32_t& days) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 21, "GetSavePeriod")) return -2;
  days = savePeriod_;
  return 0;
}

int32_t RecStorageManagerWin::SetDeleteStartFreeSpace(int32_t gib) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 22, "SetDeleteStartFreeSpace")) return -2;
  // Stored as given; ThresholdBytes later treats a negative value as zero.
  deleteStartFreeSpace_ = gib;
  return 0;
}

int32_t RecStorageManagerWin::GetDeleteStartFreeSpace(int32_t& gib) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 23, "GetDeleteStartFreeSpace")) return -2;
  gib = deleteStartFreeSpace_;
  return 0;
}

bool RecStorageManagerWin::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 15, "ThreadCall")) return false;
  // Both checks run at each tick, so one tick deletes at most 20 files, 10 for each.
  DeleteOldDays();
  DeleteForFreeSpace();
  return true;
}

bool RecStorageManagerWin::IsUndeletable(const std::string& path) {
  BaseMutexLock lock(undeletableLock_);
  return lock.Lock(0) && undeletable_.count(path) != 0;
}

// Marks are held in memory and not taken back, so a marked path is left alone for the life of this
// object.
void RecStorageManagerWin::MarkUndeletable(const std::string& path) {
  BaseMutexLock lock(undeletableLock_);
  if (lock.Lock(0)) undeletable_.insert(path);
}

// Digit names of equal length sort as text in time order, so the smallest is the oldest: 20251231
// comes before 20260101. An empty result means either that the folder could not be listed or that
// nothing in it qualifies.
std::optional<std::string> RecStorageManagerWin::FindOldest(const std::string& folder, size_t length) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder, entries)) return std::nullopt;
  std::optional<std::string> oldest;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.kind != platform::EntryKind::kFolder || !AllDigits(entry.name, length)) continue;
    int64_t ms = 0;
    // With midnight appended the name is a full time text, so ParseTimeText can refuse eight
    // digits that are no date.
    if (length == 8 && !ParseTimeText(entry.name + "000000000", ms)) continue;
    if (length == 2 && (entry.name[0] - '0') * 10 + (entry.name[1] - '0') > 23) continue;  // digits only here
    if (IsUndeletable(Join(folder, entry.name))) continue;
    if (!oldest || entry.name < *oldest) oldest = entry.name;
  }
  return oldest;
}

// Deletes up to n span files in name order, which is time order. The folder goes in a later call
// that finds nothing to delete: with 25 files and n = 10, three calls delete 10, 10 and 5, and the
// fourth removes the folder.
int32_t RecStorageManagerWin::DeleteFiles(const std::string& folder, int32_t n) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder, entries)) return -1;
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  int32_t deleted = 0;
  bool spared = false;
  for (const platform::FolderEntry& entry : entries) {
    const std::string path = Join(folder, entry.name);
    if (entry.kind != platform::EntryKind::kFile || !IsSpanFileName(entry.name) || IsUndeletable(path))
      continue;
    if (filesInUse_->IsProtected(path)) {
      spared = true;
      continue;
    }
    if (!platform::RemoveFile(path)) {
      MarkUndeletable(path);
      log_.Warn(27, "Can't delete file: ", path);
      continue;
    }
    if (++deleted >= n) break;
  }
  if (deleted > 0) return 0;
  if (spared) return 0;  // the writer's files keep their folder for now
  // Foreign or undeletable files may still be inside. If the removal fails, the mark lets
  // FindOldest pass on to the next hour.
  if (!platform::RemoveFolder(folder)) {
    MarkUndeletable(folder);
    log_.Warn(1, "RecStorageManagerWin::DeleteFiles can't delete", folder);
    return -1;
  }
  return 0;
}

int32_t RecStorageManagerWin::PurgeStep(const std::string& day, int32_t dayTag, const char* dayText) {
  const std::string dayPath = Join(recDir_, day);
  const std::optional<std::string> hour = FindOldest(dayPath, 2);
  if (!hour) {
    if (!platform::RemoveFolder(dayPath)) {
      MarkUndeletable(dayPath);
      log_.Warn(dayTag, dayText, dayPath);
      return -1;
    }
    return 0;
  }
  return DeleteFiles(Join(dayPath, *hour), kFilesPerStep);
}

int32_t RecStorageManagerWin::DeleteOldDays() {
  if (recDir_.empty()) return -1;
  const std::optional<std::string> day = FindOldest(recDir_, 8);
  if (!day) return -4;
  int64_t dayStart = 0;
  // The result needs no check, because FindOldest has already parsed this same text.
  ParseTimeText(*day + "000000000", dayStart);
  // Whole days are compared: on 17 April with a period of 30 the limit is 18 March, so 20260318
  // stays and 20260317 goes. The cast matters, as 30 days in milliseconds exceed 32 bits.
  const int64_t limitDay = (RecNow() - static_cast<int64_t>(savePeriod_) * kDayMs) / kDayMs;
  if (dayStart / kDayMs >= limitDay) return 0;  // within the keeping period
  return PurgeStep(*day, 25, "Can't delete folder :");
}

int32_t RecStorageManagerWin::DeleteForFreeSpace() {
  if (recDir_.empty()) return -1;
  const std::optional<uint64_t> free = seams_.freeBytes(recDir_);
  if (!free) return -1;
  const uint64_t threshold = ThresholdBytes(deleteStartFreeSpace_, seams_.totalBytes(recDir_), kPurgeVolumeShare);
  if (*free > threshold) {
    // Clearing the flag lets the warning appear again the next time the condition arises.
    unreachableReported_ = false;
    return 0;
  }
  // Space held by something else: deleting every recording would not lift
  // the free space above the threshold, so deleting any gains nothing.
  if (!DeletableAtLeast(threshold - *free + 1)) {
    if (!unreachableReported_) {
      log_.Warn(26, "RecStorageManagerWin::DeleteForFreeSpace",
                "deleting recordings cannot free enough space, none deleted: " + recDir_);
      unreachableReported_ = true;
    }
    return 0;
  }
  unreachableReported_ = false;
  const std::optional<std::string> day = FindOldest(recDir_, 8);
  if (!day) return -4;
  return PurgeStep(*day, 26, "Can't delete folder");
}

// Skips the same files as DeleteFiles, so protected and undeletable ones do not count. The caller
// asks for one byte more than the shortfall because free space must end up above the threshold:
// when both are equal, needed is 1.
bool RecStorageManagerWin::DeletableAtLeast(uint64_t needed) {
  uint64_t found = 0;
  std::vector<platform::FolderEntry> days;
  if (!platform::ListFolder(recDir_, days)) return false;
  for (const platform::FolderEntry& day : days) {
    int64_t ms = 0;
    if (day.kind != platform::EntryKind::kFolder || !AllDigits(day.name, 8) ||
        !ParseTimeText(day.name + "000000000", ms)) {
      continue;
    }
    std::vector<platform::FolderEntry> hours;
    if (!platform::ListFolder(Join(recDir_, day.name), hours)) continue;
    for (const platform::FolderEntry& hour : hours) {
      if (hour.kind != platform::EntryKind::kFolder || !AllDigits(hour.name, 2)) continue;
      const std::string folder = Join(Join(recDir_, day.name), hour.name);
      std::vector<platform::FolderEntry> files;
      if (!platform::ListFolder(folder, files)) continue;
      for (const platform::FolderEntry& file : files) {
        const std::string path = Join(folder, file.name);
        if (file.kind != platform::EntryKind::kFile || !IsSpanFileName(file.name) || IsUndeletable(path) ||
            filesInUse_->IsProtected(path)) {
          continue;
        }
        std::error_code error;
        // The overload with an error code does not throw; a file whose size cannot be read adds
        // nothing.
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (!error) found += size;
        if (found >= needed) return true;
      }
    }
  }
  return false;
}

}  // namespace tuvo::rec
