#pragma once
// The recording file writer. A small state machine on its own thread: while
// idle it checks the free space and waits until the collection buffer holds
// everything of the next five-second span; then it takes that span out node
// by node, builds the index, creates the file with header and index in one
// write, and appends the frames in one piece per 100 ms tick: all that is
// waiting, up to the setting "writeMiBPerTick" (so a span of 64 cameras goes
// out in a tick or two, and one tick still cannot hold the lock for long). Every write and close is checked: a file that cannot be completed is
// removed, never left short with a header that promises more.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "services/rec/store/direct_appender.h"
#include "services/rec/store/memory_block_allay.h"
#include "services/rec/store/multi_stream_buffer.h"
#include "services/rec/store/rec_files_in_use.h"
#include "services/rec/store/rec_stream_object.h"

namespace tuvo::rec {

// Recording status the recorders read.
enum RecDiskStatus : int32_t { kDiskNone = 0, kDiskWriting = 1, kDiskFull = 2, kDiskWriteError = 3 };
// Writer states (there is no state 2).
enum RecWriterState : int32_t { kWriterIdle = 0, kWriterCollect = 1, kWriterCreate = 3, kWriterAppend = 4 };

class FileCreator : public UtilObject {
 public:
  virtual int32_t AddStream(const RecStreamObjectPtr& recorder) = 0;
  virtual int32_t DeleteStream(const RecStreamObjectPtr& recorder) = 0;
  virtual int32_t SetRecDir(const std::string& folder) = 0;
  virtual int32_t GetRecDir(std::string& folder) = 0;
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  // Writes what the buffer holds up to the present, the span not yet
  // complete included, until the clock tick `deadline` at the most: a stop
  // then loses no recording the recorders have handed over.
  virtual int32_t Flush(int64_t deadline) = 0;
  virtual int32_t GetState(int32_t& state) = 0;
  virtual int32_t SetRecStopFreeSpace(int32_t gib) = 0;
  virtual int32_t GetRecStopFreeSpace(int32_t& gib) = 0;
  virtual int32_t GetDiskStatus(int32_t& status) = 0;
};

class FileCreatorWin final : public FileCreator {
 public:
  static constexpr int32_t kBusyTickMs = 100;
  static constexpr int32_t kIdleTickMs = 1000;
  // The most one append tick writes: the setting "writeMiBPerTick" (MiB),
  // default 64 (640 MB/s at 10 ticks a second, room for bigger pictures and
  // a slow disk), at least 1.
  static constexpr int32_t kPieceMiBDefault = 64;
  static constexpr int32_t kPieceMiBMax = 1024;
  // The wall clock moved against the monotonic clock by more than this
  // between two checks: a real clock change, not a slow writer.
  static constexpr int64_t kJumpToleranceMs = 2000;
  // Recording complete (before the common fixed date) but not yet written:
  // past kBehindMs the writer reports its backlog; past kMaxBacklogMs it skips
  // the oldest spans, so a disk that stays too slow cannot let the buffer
  // take all memory.
  static constexpr int64_t kBehindMs = 10000;
  static constexpr int64_t kMaxBacklogMs = 120000;
  // A span is written once, when every node is complete for it. A node may
  // hold a span back for a while (a pre-recording one by its period, a
  // stalled stream for a second or two): kPendAfterMs after the span's end the
  // frames it has so far go to a pending file below the recording folder,
  // which no reader looks at and which the next start puts in place if the
  // span was never written, so a crash takes no more than the open span.
  // That is at once when a node is far behind (kFarBehindMs and more), and
  // kPendLateMs after the end at the latest.
  static constexpr int64_t kPendAfterMs = 200;
  static constexpr int64_t kFarBehindMs = 500;
  static constexpr int64_t kPendLateMs = 1000;

  // What tests put in place of the disk and the thread.
  struct Seams {
    bool ownThread = true;
    std::function<std::optional<uint64_t>(const std::string&)> freeBytes;  // default: the volume's
    // The volume's size (thresholds shrink with a small volume); default the
    // volume's, none (the configured threshold) when only freeBytes is replaced.
    std::function<std::optional<uint64_t>(const std::string&)> totalBytes;
    std::function<void(int64_t bytes)> beforeWrite;                        // a slow disk
    std::function<int(int fd)> closeFile;  // default ::close; a disk that fails only at the close
  };

  FileCreatorWin(std::shared_ptr<MultiStreamBuffer> buffer, std::shared_ptr<RecFilesInUse> filesInUse);
  FileCreatorWin(std::shared_ptr<MultiStreamBuffer> buffer, std::shared_ptr<RecFilesInUse> filesInUse,
                 Seams seams);
  ~FileCreatorWin() override;
  FileCreatorWin(const FileCreatorWin&) = delete;
  FileCreatorWin& operator=(const FileCreatorWin&) = delete;

  bool Lock(int32_t) override { return false; }
  bool Unlock(int32_t) override { return false; }
  bool ThreadCall(int32_t argument) override;

  int32_t AddStream(const RecStreamObjectPtr& recorder) override;
  int32_t DeleteStream(const RecStreamObjectPtr& recorder) override;
  int32_t SetRecDir(const std::string& folder) override;
  int32_t GetRecDir(std::string& folder) override;
  int32_t Start() override;
  int32_t Stop() override;
  int32_t Flush(int64_t deadline) override;
  int32_t GetState(int32_t& state) override;
  int32_t SetRecStopFreeSpace(int32_t gib) override;
  int32_t GetRecStopFreeSpace(int32_t& gib) override;
  int32_t GetDiskStatus(int32_t& status) override;

 private:
  bool LockObject(BaseMutexLock& lock, int32_t tag) TUVO_TRY_ACQUIRE(true, lock);
  // One step of the writer's state machine (the thread's call).
  void Step() TUVO_REQUIRES(objectLock_);
  void IdleWork() TUVO_REQUIRES(objectLock_);
  // Chooses the next file: the next span once it is complete, else the
  // pending file of a span kPendAfterMs past its end that still waits.
  bool ChooseJob(int64_t fixed) TUVO_REQUIRES(objectLock_);
  // Pending files left by a run that ended before it wrote their spans
  // become the spans' files.
  void RecoverPending() TUVO_REQUIRES(objectLock_);
  // Removes the pending files of this run's spans before `before`.
  void DropPending(int64_t before) TUVO_REQUIRES(objectLock_);
  void CheckFreeSpace() TUVO_REQUIRES(objectLock_);
  // Writing stops for lack of space: status 2, the ERROR event at once and
  // then once per notify interval.
  void StopForFreeSpace(int64_t now, bool notifyDue) TUVO_REQUIRES(objectLock_, diskLock_);
  // False (and writing stops) when the span just collected does not fit.
  bool SpanFits() TUVO_REQUIRES(objectLock_);
  bool CheckTime() TUVO_REQUIRES(objectLock_);
  void CollectSpan() TUVO_REQUIRES(objectLock_);
  // The node after `key` (the first when `first`); false at the end.
  bool NextNode(std::string& key, bool first);
  // What the buffer holds of a span that waits for a node, left in place.
  void CollectPending() TUVO_REQUIRES(objectLock_);
  // A file already there for the span just collected, when this run has not
  // written that span yet, was left by the run before a restart (its stop
  // wrote the span it was in): its frames join the new ones instead of being
  // replaced. The number of its frames (0: no such file).
  int64_t TakeInEarlierRun(std::map<std::string, std::map<int64_t, BaseMemoryBlock>>& frames)
      TUVO_REQUIRES(objectLock_);
  void AddToIndex(const std::string& node, int64_t time, BaseMemoryBlock& frame) TUVO_REQUIRES(objectLock_);
  void AddAllToIndex(std::map<std::string, std::map<int64_t, BaseMemoryBlock>>& frames) TUVO_REQUIRES(objectLock_);
  int32_t CreateFile() TUVO_REQUIRES(objectLock_);
  int32_t AppendData() TUVO_REQUIRES(objectLock_);
  void FinishFile() TUVO_REQUIRES(objectLock_);
  void EndSpan() TUVO_REQUIRES(objectLock_);
  void FailFile(const char* why) TUVO_REQUIRES(objectLock_);
  void RaiseFileError(const char* text) TUVO_REQUIRES(objectLock_);
  void Realign(int64_t now) TUVO_REQUIRES(objectLock_);
  bool WriteAll(const uint8_t* data, int64_t size) TUVO_REQUIRES(objectLock_);
  // Writes the next `size` bytes of the data list; `last`: they end the file.
  bool WritePiece(int64_t size, bool last) TUVO_REQUIRES(objectLock_);
  bool WriteFailed() TUVO_REQUIRES(objectLock_);
  void SetStatus(int32_t status);
  int32_t Status();
  bool DiskFlag();

  std::shared_ptr<MultiStreamBuffer> buffer_;
  std::shared_ptr<RecFilesInUse> filesInUse_;
  Seams seams_;
  BaseLog log_{kLogInfo, 0, kMakeOwning};
  BaseMutexHolder objectLock_;  // held by every operation and the whole tick
  BaseMutexHolder diskLock_;    // always taken last, for a few field accesses
  BaseMutexHolder streamLock_;
  std::map<std::string, RecStreamObjectPtr> streamObjects_ TUVO_GUARDED_BY(streamLock_);

  int64_t spanClock_ TUVO_GUARDED_BY(objectLock_) = 0;  // the next span to write starts 5 s after it
  // The job writes the pending file of spanStart_, not its file.
  bool jobPending_ TUVO_GUARDED_BY(objectLock_) = false;
  // Spans of this run with a pending file.
  std::set<int64_t> pended_ TUVO_GUARDED_BY(objectLock_);
  // The span being written keeps the frames of an earlier run's file.
  bool jobTakesInEarlier_ TUVO_GUARDED_BY(objectLock_) = false;
  // The latest span collected since the start: a span up to it that comes
  // again comes from a clock set back, and its file is replaced.
  int64_t lastCollectedSpan_ TUVO_GUARDED_BY(objectLock_) = INT64_MIN;
  // Where the file being written goes once it is closed (written beside it first).
  std::string finalPath_ TUVO_GUARDED_BY(objectLock_);
  int32_t state_ TUVO_GUARDED_BY(objectLock_) = kWriterIdle;
  // While a flush runs: the fixed date it lets the writer act on.
  std::optional<int64_t> flushFixed_ TUVO_GUARDED_BY(objectLock_);
  bool running_ TUVO_GUARDED_BY(objectLock_) = false;  // between Start and Stop
  std::string recDir_ TUVO_GUARDED_BY(objectLock_);
  std::string index_ TUVO_GUARDED_BY(objectLock_);
  MemoryBlockAllay dataList_ TUVO_GUARDED_BY(objectLock_);
  int32_t recStopFreeSpace_ TUVO_GUARDED_BY(objectLock_) = 1;
  int64_t spanStart_ TUVO_GUARDED_BY(objectLock_) = 0;
  int64_t spanEnd_ TUVO_GUARDED_BY(objectLock_) = 0;
  int64_t firstTime_ TUVO_GUARDED_BY(objectLock_) = 0;
  int64_t lastTime_ TUVO_GUARDED_BY(objectLock_) = 0;
  int64_t lastNotification_ TUVO_GUARDED_BY(objectLock_);
  int32_t notifyInterval_ TUVO_GUARDED_BY(objectLock_) = 1;
  int64_t pieceBytes_ TUVO_GUARDED_BY(objectLock_) = int64_t{kPieceMiBDefault} << 20;
  int fd_ TUVO_GUARDED_BY(objectLock_) = -1;
  DirectAppender appender_ TUVO_GUARDED_BY(objectLock_);  // the frames of fd_'s file
  std::string openPath_ TUVO_GUARDED_BY(objectLock_);
  std::vector<MemoryBlockAllay::Span> spans_ TUVO_GUARDED_BY(objectLock_);
  int64_t idleDueTick_ TUVO_GUARDED_BY(objectLock_) = 0;
  int64_t wallOffset_ TUVO_GUARDED_BY(objectLock_) = 0;  // present minus tick time at the last check
  // Set after the clock went back: a repeated span is reported once.
  bool repeatWatch_ TUVO_GUARDED_BY(objectLock_) = false;
  int64_t behindWarnTick_ TUVO_GUARDED_BY(objectLock_) = INT64_MIN / 2;

  int32_t status_ TUVO_GUARDED_BY(diskLock_) = kDiskNone;
  bool diskFlag_ TUVO_GUARDED_BY(diskLock_) = false;

  OwnedWorkerThread thread_;
};

}  // namespace tuvo::rec
