#pragma once
// The reading side of playback: turns the play position into the
// five-second recording files around it, reads them (ahead of the position
// on its own thread, at once on a seek), and keeps their frames per node in
// the frame store, from which the sequencer takes them as SSP messages.
//
// What it trusts of a file: nothing. Header, index records, offsets and
// sizes are checked against the bytes actually read; a bad record is
// skipped; a file that is still being written (or was cut short) gives only
// its whole frames and is not counted as loaded, so it is read again when it
// has grown. A span without a file counts as loaded only when it lies far
// enough in the past that the recorder can no longer be writing it.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/values/message/tuvo_message.h"
#include "services/play/loader/play_bufferd_period.h"
#include "services/rec-format/ssa_file.h"
#include "services/play/loader/play_multi_stream_buffer.h"

namespace tuvo::play {

class PlayFileLoader final : public UtilObject {
 public:
  // Frames are kept from this far before to this far after the play position.
  static constexpr int64_t kKeepMs = 9000;
  static constexpr int64_t kKeepSlackMs = 100;
  // The thread loads the file this far ahead of the play position.
  static constexpr int64_t kLookAheadMs = 4000;
  // A missing file of a span that ended less than this before the present
  // may still come: the recorder writes a span 5-12 s after its end, later
  // still with pre-recording. Such a gap is looked for again.
  static constexpr int64_t kRecentMs = 60000;
  // A span read whole within kRecentMs of the present can still be written
  // again: the recorder restarted within it (its stop wrote it), or the
  // clock was set back. Its file is looked at again this often while that can happen.
  static constexpr int64_t kRewriteCheckMs = 500;
  static constexpr int64_t kMaxPreloadMs = 5000;
  static constexpr int32_t kThreadIntervalMs = 10;
  // Files beyond this are not read (a span's file is far smaller).
  static constexpr int64_t kMaxFileBytes = rec::kSsaMaxFileBytes;

  // With `ownThread` false nobody calls ThreadCall but the caller (tests).
  explicit PlayFileLoader(bool ownThread = true);
  ~PlayFileLoader() override;
  PlayFileLoader(const PlayFileLoader&) = delete;
  PlayFileLoader& operator=(const PlayFileLoader&) = delete;

  // One step of the loader thread: the file ahead of the play position,
  // then the frames far from it are dropped. False when the lock times out.
  bool ThreadCall(int32_t argument) override;

  void Start();
  void Suspend();
  int32_t SetDataDir(const std::string& folder);
  // Re-anchors the play clock: `time` now, moving at `speed` (-8..8; 0
  // stands still, negative speeds divide) in the direction.
  int32_t SetPlayAt(int64_t time, bool forward, int32_t speed);
  // Moves the play clock to `time` and loads its file before returning,
  // and first the file `preloadMs` away in the direction when
  // 0 < preloadMs <= 5000.
  int32_t Seek(int64_t time, bool forward, int64_t preloadMs);
  // A node the thread keeps from now on; a new one makes every file count
  // as not loaded yet, so that its frames are read too.
  bool AddNode(const std::string& node);
  void DeleteNode(const std::string& node);

  // The frame store's searches (PlayMultiStreamBuffer), under the lock;
  // frames come back as the messages they were recorded as.
  int32_t GetFirst(const std::string& node, int64_t from, int64_t to, bool earliest, int64_t& outTime);
  int32_t GetSecond(const std::string& node, int64_t from, int64_t span, bool forward, int64_t& outTime,
                    TuvoMessage& outMessage);
  int32_t GetData(const std::string& node, int64_t time, TuvoMessage& outMessage);

  // For tests and statistics.
  int64_t GetPlayTime();
  void GetBufferedSpan(int64_t& start, int64_t& end);
  size_t FrameCount();
  size_t ByteCount();

 private:
  // A file's size and modification time (ns) when it was read: a file read
  // while incomplete, or a recent one read whole, is read again only once
  // they changed.
  struct Seen {
    int64_t size = -1;
    int64_t modified = 0;
    bool operator==(const Seen&) const = default;
  };
  // What the thread's next step reads: a file, or nothing.
  struct Plan {
    std::string path;
    int64_t spanStart = 0;
    uint64_t generation = 0;
    Seen seen;  // the file's stat before it was read
  };
  // A recent span read whole: its stat then, and when to look again.
  struct Whole {
    Seen seen;
    int64_t nextCheckTick = 0;
  };

  void UpdatePlayAt() TUVO_REQUIRES(lock_);
  void Prune() TUVO_REQUIRES(lock_);
  // Under the lock: whether the span's file is to be read now.
  bool PlanFile(int64_t time, Plan& plan) TUVO_REQUIRES(lock_);
  // A span the position wants from the thread and that is not loaded yet.
  bool StillWanted(int64_t spanStart) TUVO_REQUIRES(lock_);
  // True while the recorder may still write the span (it ended less than
  // kRecentMs ago).
  static bool Recent(int64_t spanStart);
  std::string FilePath(int64_t spanStart) const TUVO_REQUIRES(lock_);
  // A recent span read whole whose file is due for a look (the next one
  // kRewriteCheckMs later); nullptr otherwise. Spans no longer recent are
  // forgotten.
  const Whole* RecheckDue(int64_t spanStart) TUVO_REQUIRES(lock_);
  // Reads the whole file into `buffer` (bounded); false when it cannot be opened.
  bool ReadFile(const std::string& path, std::string& buffer);
  // Under the lock: stores the frames (of the filtered nodes, or of all)
  // and marks the span as loaded when the file was whole.
  void ParseFile(const std::string& bytes, const Plan& plan, bool filtered) TUVO_REQUIRES(lock_);
  // Under the lock: the synchronous load of a seek.
  void LoadFile(int64_t time) TUVO_REQUIRES(lock_);
  int32_t TakeLock(BaseMutexLock& lock, int32_t tag) TUVO_TRY_ACQUIRE(kPlayOk, lock);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
  PlayMultiStreamBuffer store_ TUVO_GUARDED_BY(lock_);
  PlayBufferdPeriod period_;             // own lock, taken inside lock_
  int64_t referenceTick_ TUVO_GUARDED_BY(lock_);  // clock tick of the last change of the play clock
  int64_t referencePlayTime_ TUVO_GUARDED_BY(lock_);
  int64_t playTime_ TUVO_GUARDED_BY(lock_);
  bool forward_ TUVO_GUARDED_BY(lock_) = true;
  int32_t speed_ TUVO_GUARDED_BY(lock_) = 0;
  std::string dataDir_ TUVO_GUARDED_BY(lock_);
  std::set<std::string> nodes_ TUVO_GUARDED_BY(lock_);  // the nodes the thread keeps
  std::map<int64_t, Seen> incomplete_ TUVO_GUARDED_BY(lock_);  // span start -> stat when last read
  std::map<int64_t, Whole> recentWhole_ TUVO_GUARDED_BY(lock_);  // span start -> stat when read whole
  uint64_t generation_ TUVO_GUARDED_BY(lock_) = 0;  // moves on every seek
  std::string seekBuffer_ TUVO_GUARDED_BY(lock_);
  std::string threadBuffer_;             // loader thread only
  OwnedWorkerThread thread_;
};

}  // namespace tuvo::play
