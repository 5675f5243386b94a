#include "services/rec/store/file_creator.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "platform/files/file_system.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/ssa_file.h"
#include "services/rec-format/ssa_index_scan.h"
#include "services/rec-format/ssa_time.h"
#include "services/rec/store/rec_store_settings.h"

namespace tuvo::rec {
namespace {

constexpr const char* kName = "FileCreatorWin";
constexpr int32_t kEventNoPoint = 4;
// A flush on a stopped clock (a test's) ends after this many steps.
constexpr int32_t kFlushSteps = 100000;
constexpr const char* kRecStart = "/string/service/rec/recStart";
constexpr const char* kFileWriteError = "/string/service/rec/fileWriteError";
constexpr const char* kStopByFreeSpace = "/string/service/rec/recStopByDiskFreeSpace";
constexpr const char* kStopByFault = "/string/service/rec/recStopByDiskFalt";

// now - 5 s, floored to a multiple of five seconds: the span after it holds now.
int64_t SpanClockFor(int64_t now) {
  return SpanStartOf(now - kSpanMs);
}

// Where a span file that keeps an earlier run's file is written before it
// replaces that file: in the recording folder itself, where the purge and the
// readers never look, so that a crash meanwhile leaves the earlier file whole.
std::string MergeTempPath(const std::string& recDir) { return recDir + "/.merge.ssa.part"; }

// Pending files: "<17-digit span start>.ssa" in a folder of the recording
// folder that the purge (digits only) and the readers (day/hour) never walk;
// each is written as ".part" first and renamed once closed, so a pending
// file is always whole.
std::string PendingFolder(const std::string& recDir) { return recDir + "/.pending"; }
std::string PendingPath(const std::string& recDir, int64_t span) {
  return PendingFolder(recDir) + "/" + TimeText(span) + ".ssa";
}
constexpr const char* kPartSuffix = ".part";

}  // namespace

FileCreatorWin::FileCreatorWin(std::shared_ptr<MultiStreamBuffer> buffer,
                               std::shared_ptr<RecFilesInUse> filesInUse)
    : FileCreatorWin(std::move(buffer), std::move(filesInUse), Seams{}) {}

FileCreatorWin::FileCreatorWin(std::shared_ptr<MultiStreamBuffer> buffer,
                               std::shared_ptr<RecFilesInUse> filesInUse, Seams seams)
    : buffer_(std::move(buffer)),
      filesInUse_(filesInUse ? std::move(filesInUse) : std::make_shared<RecFilesInUse>()),
      seams_(std::move(seams)),
      spanClock_(RecNow()),
      recDir_(DefaultRecDir()),
      lastNotification_(RecNow()),
      thread_(this, kName, seams_.ownThread) {
  log_.SetName(kName);
  wallOffset_ = RecNow() - Clock::TickMs();
  if (!seams_.totalBytes) {
    seams_.totalBytes = [volume = !seams_.freeBytes](const std::string& path) {
      return volume ? platform::TotalBytes(path) : std::nullopt;
    };
  }
  if (!seams_.freeBytes) seams_.freeBytes = [](const std::string& path) { return platform::FreeBytes(path); };
  if (!seams_.closeFile) seams_.closeFile = [](int fd) { return ::close(fd); };
  notifyInterval_ = UtilSystemInfo(0).GetRegValue("diskErrorNotifyInterval", 1, 1, 60);
  pieceBytes_ = int64_t{UtilSystemInfo(0).GetRegValue("writeMiBPerTick", kPieceMiBDefault, 1, kPieceMiBMax)} << 20;
}

FileCreatorWin::~FileCreatorWin() {
  thread_.End();
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 29)) return;
  FinishFile();
}

bool FileCreatorWin::LockObject(BaseMutexLock& lock, int32_t tag) {
  return LockOrReportIn(lock, objectLock_, log_, tag, kName);
}

// --- operations -------------------------------------------------------------

int32_t FileCreatorWin::AddStream(const RecStreamObjectPtr& recorder) {
  if (!recorder) return kRecFailed;
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 17)) return kRecLockTimeout;
  BaseMutexLock streams(streamLock_);
  if (!LockOrReportIn(streams, streamLock_, log_, 17, "m_streamObjects")) return kRecLockTimeout;
  streamObjects_.try_emplace(TargetNodeName(*recorder), recorder);
  return kRecOk;
}

int32_t FileCreatorWin::DeleteStream(const RecStreamObjectPtr& recorder) {
  if (!recorder) return kRecFailed;
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 18)) return kRecLockTimeout;
  BaseMutexLock streams(streamLock_);
  if (!streams.Lock(18)) return kRecLockTimeout;
  streamObjects_.erase(TargetNodeName(*recorder));
  return kRecOk;
}

int32_t FileCreatorWin::SetRecDir(const std::string& folder) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 24)) return kRecLockTimeout;
  recDir_ = folder;
  if (!folder.empty()) platform::MakeDirs(folder);
  return kRecOk;
}

int32_t FileCreatorWin::GetRecDir(std::string& folder) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 23)) return kRecLockTimeout;
  folder = recDir_;
  return kRecOk;
}

int32_t FileCreatorWin::Start() {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 21)) return kRecLockTimeout;
  const int64_t now = RecNow();
  spanClock_ = SpanClockFor(now);
  wallOffset_ = now - Clock::TickMs();
  buffer_->Clear();
  lastCollectedSpan_ = INT64_MIN;  // a span file there now is an earlier run's
  if (!recDir_.empty()) platform::RemoveFile(MergeTempPath(recDir_));  // left by a crash while merging
  RecoverPending();
  state_ = kWriterIdle;
  running_ = true;
  idleDueTick_ = Clock::TickMs() + kIdleTickMs;
  if (seams_.ownThread) thread_->Start(0, true, kBusyTickMs, kBusyTickMs);
  return kRecOk;
}

int32_t FileCreatorWin::Stop() {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 22)) return kRecLockTimeout;
  FinishFile();
  state_ = kWriterIdle;
  running_ = false;
  // Pending files of spans the stop could not write stay for the next start.
  pended_.clear();
  if (seams_.ownThread) thread_->Suspend();
  buffer_->Clear();
  return kRecOk;
}

int32_t FileCreatorWin::GetState(int32_t& state) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 25)) return kRecLockTimeout;
  state = state_;
  return kRecOk;
}

int32_t FileCreatorWin::SetRecStopFreeSpace(int32_t gib) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 27)) return kRecLockTimeout;
  recStopFreeSpace_ = gib;
  return kRecOk;
}

int32_t FileCreatorWin::GetRecStopFreeSpace(int32_t& gib) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 26)) return kRecLockTimeout;
  gib = recStopFreeSpace_;
  return kRecOk;
}

int32_t FileCreatorWin::GetDiskStatus(int32_t& status) {
  BaseMutexLock lock(diskLock_);
  if (!LockOrReportIn(lock, diskLock_, log_, 26, kName)) return kRecLockTimeout;
  status = status_;
  return kRecOk;
}

// --- the tick ---------------------------------------------------------------

int32_t FileCreatorWin::Flush(int64_t deadline) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 22)) return kRecLockTimeout;
  if (!running_) return kRecOk;
  // The span that holds the present counts as complete, and every span
  // written early as caught up; nothing later can come.
  flushFixed_ = RecNow() + kSpanMs;
  // Steps are counted too: on a test's stopped clock only they end a flush.
  for (int32_t step = 0; step < kFlushSteps && Clock::TickMs() < deadline; ++step) {
    Step();
    if (state_ == kWriterIdle) break;  // no further span to write
  }
  flushFixed_.reset();
  return kRecOk;
}

bool FileCreatorWin::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(objectLock_);
  if (!LockObject(lock, 15)) return false;
  Step();
  return true;
}

void FileCreatorWin::Step() {
  switch (state_) {
    case kWriterIdle:
      // The free space is checked once a second; whether a span is ready,
      // every tick: a span on disk a second later is a second less that a
      // crash can take.
      if (Clock::TickMs() >= idleDueTick_) {
        while (idleDueTick_ <= Clock::TickMs()) idleDueTick_ += kIdleTickMs;
        CheckFreeSpace();
      }
      state_ = CheckTime() ? kWriterCollect : kWriterIdle;
      break;
    case kWriterCollect:
      if (jobPending_) {
        CollectPending();
      } else {
        CollectSpan();
      }
      state_ = kWriterCreate;
      break;
    case kWriterCreate:
      switch (CreateFile()) {
        case 0:
          if (Status() != kDiskWriting) log_.Info(28, kRecStart, "", 0, "", kEventNoPoint);
          SetStatus(kDiskWriting);
          state_ = kWriterAppend;
          break;
        case 1:
          RaiseFileError("file create error");
          EndSpan();
          break;
        default:
          EndSpan();
          break;
      }
      break;
    case kWriterAppend:
      if (AppendData() != 3) EndSpan();
      break;
    default:
      state_ = kWriterIdle;
      break;
  }
}

void FileCreatorWin::IdleWork() {
  CheckFreeSpace();
  state_ = CheckTime() ? kWriterCollect : kWriterIdle;
}

// After a span: a span that is already complete starts at once instead of
// waiting for the idle tick, so a writer that fell behind catches up.
void FileCreatorWin::EndSpan() {
  if (jobPending_) {
    pended_.insert(spanStart_);  // written or not, the span is not pended again
  } else {
    spanClock_ += kSpanMs;
  }
  jobPending_ = false;
  jobTakesInEarlier_ = false;
  IdleWork();
  if (state_ == kWriterIdle) idleDueTick_ = Clock::TickMs() + kIdleTickMs;
}

void FileCreatorWin::Realign(int64_t now) {
  log_.Info(21, "FileCreatorWin::CheckTime", "Detect change time");
  const int64_t aligned = SpanClockFor(now);
  if (aligned < spanClock_) repeatWatch_ = true;  // spans already written may come again
  spanClock_ = aligned;
  DropPending(INT64_MAX);  // their frames are dropped with the buffer's
  buffer_->Clear();
}

bool FileCreatorWin::CheckTime() {
  const int64_t now = RecNow();
  const int64_t offset = now - Clock::TickMs();
  const bool jumped = std::llabs(offset - wallOffset_) > kJumpToleranceMs;
  wallOffset_ = offset;
  if (jumped || spanClock_ > now) {
    Realign(now);
    return false;
  }
  int64_t fixed = 0;
  if (buffer_->GetFixedDate(fixed) != kRecOk) return false;
  if (flushFixed_) fixed = std::max(fixed, *flushFixed_);
  // Measured against the fixed date, not the present: recorders that keep a
  // pre-recording hold their spans back on purpose.
  const int64_t backlog = fixed - (spanClock_ + 2 * kSpanMs);
  const int64_t tick = Clock::TickMs();
  if (backlog > kBehindMs && tick - behindWarnTick_ >= static_cast<int64_t>(notifyInterval_) * 60000) {
    behindWarnTick_ = tick;
    log_.Warn(21, "FileCreatorWin::CheckTime", "writer behind, seconds recorded but not written",
              static_cast<int32_t>(backlog / 1000));
  }
  if (backlog > kMaxBacklogMs) {
    const int64_t skipTo = SpanStartOf(fixed - kMaxBacklogMs) - kSpanMs;
    log_.Warn(21, "FileCreatorWin::CheckTime", "writer backlog over its limit, spans skipped",
              static_cast<int32_t>((skipTo - spanClock_) / kSpanMs));
    spanClock_ = skipTo;  // their frames are dropped, and counted, by the next collection
    DropPending(skipTo + kSpanMs);
  }
  return ChooseJob(fixed);
}

bool FileCreatorWin::ChooseJob(int64_t fixed) {
  jobPending_ = false;
  if (fixed >= spanClock_ + 2 * kSpanMs) return true;
  // The wait is bounded by the recorders: a fixed date lags the present by a
  // pre-recording period and a stream's few seconds at the most.
  const int64_t now = RecNow();
  for (int64_t span = spanClock_ + kSpanMs; span + kSpanMs + kPendAfterMs <= now; span += kSpanMs) {
    if (pended_.count(span) != 0) continue;
    // A node only a little behind (its pictures on their way) will complete
    // the span in a moment: waiting for it is cheaper than a second write.
    if (fixed >= span + kSpanMs - kFarBehindMs && now < span + kSpanMs + kPendLateMs) break;
    jobPending_ = true;
    spanStart_ = span;
    return true;
  }
  return false;
}

void FileCreatorWin::RecoverPending() {
  pended_.clear();
  if (recDir_.empty()) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(PendingFolder(recDir_), error)) {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    int64_t span = 0;
    const bool pending = entry.is_regular_file(error) && name.size() == 21 && name.ends_with(".ssa") &&
                         ParseTimeText(name.substr(0, 17), span) && span == SpanStartOf(span);
    const std::string spanPath = pending ? SpanFilePath(recDir_, span) : std::string();
    struct stat existing {};
    if (pending && ::lstat(spanPath.c_str(), &existing) != 0 && errno == ENOENT &&
        platform::MakeDirs(spanPath.substr(0, spanPath.rfind('/'))) && ::rename(path.c_str(), spanPath.c_str()) == 0) {
      log_.Info(15, "FileCreatorWin::Start", "span kept from the run before: " + spanPath);
      continue;
    }
    // Written already (a crash came between the span's file and the removal
    // of its pending file), half a pending file, or not ours.
    platform::RemoveFile(path);
  }
}

void FileCreatorWin::DropPending(int64_t before) {
  for (auto it = pended_.begin(); it != pended_.end() && *it < before;) {
    if (!recDir_.empty()) platform::RemoveFile(PendingPath(recDir_, *it));
    it = pended_.erase(it);
  }
}

void FileCreatorWin::CheckFreeSpace() {
  BaseMutexLock disk(diskLock_);
  if (!LockOrReport(disk, diskLock_, log_, 28, "mutexDS timeout", kName)) return;
  const int64_t now = RecNow();
  const bool notifyDue = now >= lastNotification_ + static_cast<int64_t>(notifyInterval_) * 60000;
  auto fault = [&](const char* text) TUVO_REQUIRES(objectLock_, diskLock_) {
    if (status_ != kDiskNone || notifyDue) {
      log_.Info(28, kStopByFault, text, 0, "", kEventNoPoint);
      lastNotification_ = now;
    }
    status_ = kDiskNone;
    diskFlag_ = false;
  };
  if (recDir_.empty()) return fault("saveDestination not indicated");
  std::optional<uint64_t> free = seams_.freeBytes(recDir_);
  // The folder may not exist yet (the default one) or may have been removed.
  if (!free && platform::MakeDirs(recDir_)) free = seams_.freeBytes(recDir_);
  if (!free) return fault("rec-mute-off");
  if (*free > ThresholdBytes(recStopFreeSpace_, seams_.totalBytes(recDir_), kWriterVolumeShare)) {
    diskFlag_ = true;
    return;
  }
  StopForFreeSpace(now, notifyDue);
}

// A notice, like the other disk events: the operator sees it in the event
// log; the error subscribers hear of files that could not be written.
void FileCreatorWin::StopForFreeSpace(int64_t now, bool notifyDue) {
  if (status_ != kDiskFull || notifyDue) {
    if (UtilSystemInfo(0).GetRegValue("MULTICAST_VIEWER", 0, 0, 1) == 0) {
      log_.Info(28, kStopByFreeSpace, "rec-mute-on", 0, "", kEventNoPoint);
    }
    lastNotification_ = now;
  }
  status_ = kDiskFull;
  diskFlag_ = false;
}

bool FileCreatorWin::SpanFits() {
  const uint64_t bytes = static_cast<uint64_t>(kSsaHeaderSize) + index_.size() + static_cast<uint64_t>(dataList_.GetTotalSize());
  const std::optional<uint64_t> free = seams_.freeBytes(recDir_);
  if (!free || *free >= bytes) return true;
  BaseMutexLock disk(diskLock_);
  if (!LockOrReport(disk, diskLock_, log_, 28, "mutexDS timeout", kName)) return false;
  const int64_t now = RecNow();
  StopForFreeSpace(now, now >= lastNotification_ + static_cast<int64_t>(notifyInterval_) * 60000);
  return false;
}

void FileCreatorWin::AddToIndex(const std::string& node, int64_t time, BaseMemoryBlock& frame) {
  firstTime_ = std::min(firstTime_, time);
  lastTime_ = std::max(lastTime_, time);
  TimeTextBuffer text;
  AppendSsaRecord(index_, node, TimeTextInto(time, text), frame.GetDataSize(), dataList_.GetTotalSize());
  dataList_.Add(frame);
}

void FileCreatorWin::AddAllToIndex(std::map<std::string, std::map<int64_t, BaseMemoryBlock>>& frames) {
  for (auto& [node, times] : frames) {
    for (auto& [t, frame] : times) AddToIndex(node, t, frame);
  }
}

// The map's lock is held only to find the next node: the walk goes on in
// ascending name order while recorders come and go.
bool FileCreatorWin::NextNode(std::string& key, bool first) {
  BaseMutexLock streams(streamLock_);
  if (!streams.Lock(0)) return false;
  auto it = first ? streamObjects_.begin() : streamObjects_.upper_bound(key);
  if (it == streamObjects_.end()) return false;
  key = it->first;
  return true;
}

void FileCreatorWin::CollectSpan() {
  index_.clear();
  dataList_.Clear();
  jobTakesInEarlier_ = false;
  spanStart_ = spanClock_ + kSpanMs;
  spanEnd_ = spanClock_ + 2 * kSpanMs;
  firstTime_ = spanEnd_;
  lastTime_ = spanStart_;
  // Looked for once per span and run, before the buffer is locked; the
  // frames of every later span go straight to the index.
  const bool firstVisit = spanStart_ > lastCollectedSpan_;
  lastCollectedSpan_ = std::max(lastCollectedSpan_, spanStart_);
  std::map<std::string, std::map<int64_t, BaseMemoryBlock>> merged;
  const int64_t earlier = firstVisit ? TakeInEarlierRun(merged) : 0;
  if (!buffer_->Lock(30)) {
    WriteMutexTimeout(log_, kLogError, 30, BaseString("MultiStreamBufferImp"), 30);
    return;
  }
  int64_t fresh = 0;
  std::string key;
  for (bool first = true; NextNode(key, first); first = false) {
    int64_t t = 0;
    BaseMemoryBlock frame;
    while (buffer_->GetNext(key, spanStart_, spanEnd_, t, frame) == kRecOk) {
      if (frame.GetDataSize() <= 0) continue;  // nothing to store; the index never lists an empty frame
      if (earlier > 0) {
        merged[key].insert_or_assign(t, frame);
        ++fresh;
        continue;
      }
      AddToIndex(key, t, frame);
    }
  }
  buffer_->Unlock(30);
  // Nothing new leaves an earlier file as it is.
  if (earlier == 0 || fresh == 0) return;
  jobTakesInEarlier_ = true;
  log_.Info(15, "FileCreatorWin::CollectSpan", "frames of the earlier file kept: " + SpanFilePath(recDir_, spanStart_),
            static_cast<int32_t>(earlier));
  AddAllToIndex(merged);
}

int64_t FileCreatorWin::TakeInEarlierRun(std::map<std::string, std::map<int64_t, BaseMemoryBlock>>& frames) {
  const std::string path = SpanFilePath(recDir_, spanStart_);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;  // the usual case: no file yet
  std::string bytes;
  struct stat info {};
  bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kSsaMaxFileBytes;
  if (read) {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);  // a file cut short keeps its whole frames
  }
  ::close(fd);
  if (!read) return 0;
  int64_t kept = 0;
  // The same walk the readers make: a file a crash cut short gives the frames
  // that are whole in it.
  ScanSsaIndex(bytes, spanStart_, [&](const SsaRecord& record, int64_t time, std::string_view frame) {
    BaseMemoryBlock block = SharedBlockOf(frame);
    if (block.GetDataSize() <= 0) return;
    if (frames[record.node].emplace(time, std::move(block)).second) ++kept;
  });
  return kept;
}

void FileCreatorWin::CollectPending() {
  index_.clear();
  dataList_.Clear();
  spanEnd_ = spanStart_ + kSpanMs;
  firstTime_ = spanEnd_;
  lastTime_ = spanStart_;
  if (!buffer_->Lock(30)) {
    WriteMutexTimeout(log_, kLogError, 30, BaseString("MultiStreamBufferImp"), 30);
    return;
  }
  std::string key;
  for (bool first = true; NextNode(key, first); first = false) {
    buffer_->PeekSpan(key, spanStart_, spanEnd_, [&](int64_t t, BaseMemoryBlock& held) TUVO_REQUIRES(objectLock_) {
      if (held.GetDataSize() <= 0) return;
      BaseMemoryBlock frame;
      frame.Share(held);  // a reference: the final file takes the same frame
      AddToIndex(key, t, frame);
    });
  }
  buffer_->Unlock(30);
}

int32_t FileCreatorWin::CreateFile() {
  if (index_.empty()) return 2;
  if (!DiskFlag() || !SpanFits()) {
    dataList_.Clear();
    return 2;
  }
  const std::string spanPath = jobPending_ ? PendingPath(recDir_, spanStart_) : SpanFilePath(recDir_, spanStart_);
  const std::string folder = spanPath.substr(0, spanPath.rfind('/'));
  if (spanPath.empty() || !platform::MakeDirs(folder)) {
    dataList_.Clear();
    return 1;
  }
  // A pending file, and a file that keeps what is there already, are
  // written beside their place first, so that a crash meanwhile leaves no
  // half file there.
  const bool beside = jobPending_ || jobTakesInEarlier_;
  finalPath_ = beside ? spanPath : std::string();
  const std::string path = jobPending_ ? spanPath + kPartSuffix : jobTakesInEarlier_ ? MergeTempPath(recDir_) : spanPath;
  struct stat existing {};
  if (!beside && ::stat(path.c_str(), &existing) == 0) {
    // The clock went back and this span comes again: the earlier file of the
    // same name is replaced, its recording is lost.
    if (repeatWatch_) {
      log_.Error(15, kFileWriteError, "span repeated, earlier file replaced: " + path, 0, "", kEventNoPoint);
      repeatWatch_ = false;
    } else {
      log_.Info(15, "FileCreatorWin::CreateFile", "file replaced: " + path);
    }
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    log_.Error(15, "FileCreatorWin::CreateFile", "open failed: " + path + ": " + std::strerror(errno));
    dataList_.Clear();
    return 1;
  }
  openPath_ = path;
  if (!jobPending_) filesInUse_->Opened(spanPath);
  std::string head =
      FormatSsaHeader(dataList_.GetCount(), kSsaHeaderSize + static_cast<int64_t>(index_.size()),
                      TimeText(firstTime_), TimeText(lastTime_));
  head.resize(static_cast<size_t>(kSsaHeaderSize), '\0');
  head += index_;
  if (!WriteAll(reinterpret_cast<const uint8_t*>(head.data()), static_cast<int64_t>(head.size()))) {
    FailFile("header write failed");
    return 1;
  }
  appender_.Start(fd_, static_cast<int64_t>(head.size()));
  return 0;
}

int32_t FileCreatorWin::AppendData() {
  if (fd_ < 0) return 2;
  const int64_t piece = std::min(dataList_.GetTotalSize(), pieceBytes_);
  if (piece > 0) {
    if (!WritePiece(piece, piece == dataList_.GetTotalSize())) {
      FailFile("write failed");
      RaiseFileError("file write error");
      return 2;
    }
  }
  if (dataList_.GetTotalSize() > 0) return 3;
  const int fd = fd_;
  fd_ = -1;
  // A close can report what the writes did not (a full or failing disk): the
  // file is then as bad as a short one.
  if (seams_.closeFile(fd) != 0) {
    fd_ = -2;  // closed already; FailFile only removes the file
    FailFile("close failed");
    RaiseFileError("file write error");
    return 2;
  }
  if (!finalPath_.empty()) {
    // One step into place: a reader (or the next start) finds the earlier
    // file or the new one, whole.
    if (::rename(openPath_.c_str(), finalPath_.c_str()) != 0) {
      log_.Error(15, "FileCreatorWin::AppendData", finalPath_ + ": " + std::strerror(errno));
      FailFile("rename failed");
      RaiseFileError("file write error");
      return 2;
    }
    if (!jobPending_) filesInUse_->Closed(finalPath_, true);
    openPath_.clear();
    finalPath_.clear();
  } else {
    filesInUse_->Closed(openPath_, true);
    openPath_.clear();
  }
  // The span's file is there: its pending file has done its work.
  if (!jobPending_ && pended_.erase(spanStart_) != 0) platform::RemoveFile(PendingPath(recDir_, spanStart_));
  return 2;
}

bool FileCreatorWin::WriteAll(const uint8_t* data, int64_t size) {
  if (seams_.beforeWrite) seams_.beforeWrite(size);
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, static_cast<size_t>(size));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      log_.Error(15, "FileCreatorWin::WriteAll",
                 openPath_ + ": " + std::strerror(written < 0 ? errno : ENOSPC));
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool FileCreatorWin::WritePiece(int64_t size, bool last) {
  if (dataList_.Peek(size, spans_) != size) {
    log_.Error(15, "FileCreatorWin::AppendData", "frame data unreadable: " + openPath_);
    return false;
  }
  if (seams_.beforeWrite) seams_.beforeWrite(size);
  // The frames are copied into the appender's staging buffer and leave it in
  // direct writes; the last piece also writes the partial block that ends
  // the file.
  for (const auto& span : spans_) {
    if (!appender_.Append(span.data, static_cast<size_t>(span.size))) return WriteFailed();
  }
  dataList_.Consume(size);
  if (last && !appender_.Finish()) return WriteFailed();
  return true;
}

bool FileCreatorWin::WriteFailed() {
  log_.Error(15, "FileCreatorWin::AppendData", openPath_ + ": " + std::strerror(errno));
  return false;
}

// Removes the file being written: a short file whose header promises more
// frames than it holds must never stay behind for the loader.
void FileCreatorWin::FailFile(const char* why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  appender_.Drop();
  if (!openPath_.empty()) {
    log_.Error(15, "FileCreatorWin", std::string(why) + ", file removed: " + openPath_);
    platform::RemoveFile(openPath_);
    if (!jobPending_) filesInUse_->Closed(finalPath_.empty() ? openPath_ : finalPath_, false);
  }
  openPath_.clear();
  finalPath_.clear();
  dataList_.Clear();
}

void FileCreatorWin::RaiseFileError(const char* text) {
  const int64_t now = RecNow();
  BaseMutexLock disk(diskLock_);
  const bool due = now >= lastNotification_ + static_cast<int64_t>(notifyInterval_) * 60000;
  bool report = true;  // without the lock, reported every time
  if (disk.Lock(0)) {
    report = status_ != kDiskWriteError || due;
    status_ = kDiskWriteError;
  }
  if (report) {
    log_.Error(15, kFileWriteError, text, 0, "", kEventNoPoint);
    lastNotification_ = now;
  }
}

void FileCreatorWin::FinishFile() {
  if (state_ == kWriterCreate) {
    dataList_.Clear();
  } else if (state_ == kWriterAppend) {
    for (int i = 0; i < 201 && AppendData() == 3; ++i) {
    }
  }
  if (fd_ >= 0) FailFile("writer stopped");
}

void FileCreatorWin::SetStatus(int32_t status) {
  BaseMutexLock disk(diskLock_);
  if (disk.Lock(0)) status_ = status;
}

int32_t FileCreatorWin::Status() {
  BaseMutexLock disk(diskLock_);
  if (!disk.Lock(0)) return kDiskNone;
  return status_;
}

bool FileCreatorWin::DiskFlag() {
  BaseMutexLock disk(diskLock_);
  if (!disk.Lock(0)) return true;  // without the lock, go on as if there were room
  return diskFlag_;
}

}  // namespace tuvo::rec
