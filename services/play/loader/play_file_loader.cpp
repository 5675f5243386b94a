#include "services/play/loader/play_file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock/clock.h"
#include "services/play/loader/play_frame_message.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/ssa_index_scan.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play {
namespace {

enum LoaderTag : int32_t {
  kLoaderTagGet = 0,
  kLoaderTagThread = 15,
  kLoaderTagLoad = 16,
  kLoaderTagRead = 17,
  kLoaderTagParse = 18,
  kLoaderTagMessage = 19,
  kLoaderTagPlayAt = 23,
  kLoaderTagStart = 24,
  kLoaderTagSuspend = 25,
  kLoaderTagDataDir = 26,
  kLoaderTagAddNode = 27,
  kLoaderTagDeleteNode = 28,
  kLoaderTagSeek = 29,
  kLoaderTagState = 30,
};

// What one read looks for past the size the file's stat gave.
constexpr size_t kProbeBytes = 65536;
constexpr const char* kLoaderName = "PlayFileLoader";

// The play clock's elapsed milliseconds at a speed: 1..8 multiply, 0 stands
// still, -1..-8 divide; any other value plays at normal rate.
int64_t Scaled(int64_t elapsed, int32_t speed) {
  if (speed >= 0 && speed <= 8) return elapsed * speed;
  if (speed >= -8 && speed <= -1) return elapsed / -speed;
  return elapsed;
}

}  // namespace

PlayFileLoader::PlayFileLoader(bool ownThread)
    : referenceTick_(Clock::TickMs()),
      referencePlayTime_(rec::RecNow()),
      playTime_(referencePlayTime_),
      thread_(this, kLoaderName, ownThread) {
  log_.SetName(kLoaderName);
  period_.SetMargin(static_cast<int32_t>(kKeepMs));
}

PlayFileLoader::~PlayFileLoader() { thread_.End(); }

int32_t PlayFileLoader::TakeLock(BaseMutexLock& lock, int32_t tag) {
  if (lock.Lock(tag)) return kPlayOk;
  log_.Error(tag, BaseString(""), BaseString("mutex timeout "), lock_.GetLockTag());
  return kPlayLockTimeout;
}

void PlayFileLoader::Start() {
  if (thread_.Runs()) thread_->Start(0, true, kThreadIntervalMs, kThreadIntervalMs);
}

void PlayFileLoader::Suspend() {
  if (thread_.Runs()) thread_->Suspend();
}

int32_t PlayFileLoader::SetDataDir(const std::string& folder) {
  BaseMutexLock lock(lock_);
  if (const int32_t failed = TakeLock(lock, kLoaderTagDataDir)) return failed;
  dataDir_ = folder;
  incomplete_.clear();
  return kPlayOk;
}

void PlayFileLoader::UpdatePlayAt() {
  int64_t elapsed = Scaled(Clock::TickMs() - referenceTick_, speed_);
  if (!forward_) elapsed = -elapsed;
  playTime_ = referencePlayTime_ + elapsed;
  if (log_.GetLevel() >= kLogDebug) {
    log_.Debug(kLoaderTagPlayAt, BaseString("PlayFileLoader updatePlayAt "), BaseString(rec::TimeText(playTime_)));
  }
  period_.Reduce(playTime_);
}

int32_t PlayFileLoader::SetPlayAt(int64_t time, bool forward, int32_t speed) {
  BaseMutexLock lock(lock_);
  if (const int32_t failed = TakeLock(lock, kLoaderTagPlayAt)) return failed;
  referenceTick_ = Clock::TickMs();
  referencePlayTime_ = time;
  forward_ = forward;
  speed_ = speed;
  UpdatePlayAt();
  return kPlayOk;
}

int32_t PlayFileLoader::Seek(int64_t time, bool forward, int64_t preloadMs) {
  BaseMutexLock lock(lock_);
  if (const int32_t failed = TakeLock(lock, kLoaderTagSeek)) return failed;
  referenceTick_ = Clock::TickMs();
  referencePlayTime_ = time;
  UpdatePlayAt();
  // A file the thread is reading now belongs to the old position: dropped.
  ++generation_;
  incomplete_.clear();
  if (preloadMs > 0 && preloadMs <= kMaxPreloadMs) LoadFile(forward ? time + preloadMs : time - preloadMs);
  LoadFile(time);
  return kPlayOk;
}

bool PlayFileLoader::AddNode(const std::string& node) {
  BaseMutexLock lock(lock_);
  if (TakeLock(lock, kLoaderTagAddNode)) return false;
  // The thread keeps only the nodes it knows: what it loaded before lacks
  // this one's frames, and a span counted as loaded would be passed over
  // by a step as empty.
  if (nodes_.insert(node).second) period_.Clear();
  return true;
}

void PlayFileLoader::DeleteNode(const std::string& node) {
  BaseMutexLock lock(lock_);
  if (TakeLock(lock, kLoaderTagDeleteNode)) return;
  nodes_.erase(node);
}

bool PlayFileLoader::StillWanted(int64_t spanStart) {
  const int64_t ahead = forward_ ? playTime_ + kLookAheadMs : playTime_ - kLookAheadMs;
  const bool planned = rec::SpanStartOf(ahead) == spanStart || rec::SpanStartOf(playTime_) == spanStart;
  return planned && period_.Contains(spanStart) != PlayBufferdPeriod::kInside;
}

namespace {

int64_t ModifiedNs(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace

bool PlayFileLoader::Recent(int64_t spanStart) { return spanStart + rec::kSpanMs > rec::RecNow() - kRecentMs; }

std::string PlayFileLoader::FilePath(int64_t spanStart) const {
  return dataDir_.empty() ? std::string() : rec::SpanFilePath(dataDir_, spanStart);
}

const PlayFileLoader::Whole* PlayFileLoader::RecheckDue(int64_t spanStart) {
  const auto whole = recentWhole_.find(spanStart);
  if (whole == recentWhole_.end()) return nullptr;
  if (!Recent(spanStart)) {
    recentWhole_.erase(whole);  // old enough: nothing writes it any more
    return nullptr;
  }
  const int64_t tick = Clock::TickMs();
  if (tick < whole->second.nextCheckTick) return nullptr;
  whole->second.nextCheckTick = tick + kRewriteCheckMs;
  return &whole->second;
}

bool PlayFileLoader::PlanFile(int64_t time, Plan& plan) {
  const int64_t spanStart = rec::SpanStartOf(time);
  const Whole* whole = nullptr;
  if (period_.Contains(time) == PlayBufferdPeriod::kInside) {
    whole = RecheckDue(spanStart);
    if (whole == nullptr) return false;
  }
  const std::string path = FilePath(spanStart);
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // Nothing was recorded in the span, unless the recorder may still write it.
    if (!Recent(spanStart)) period_.Expand(spanStart, spanStart + rec::kSpanMs);
    return false;
  }
  if (info.st_size > kMaxFileBytes) {
    log_.Error(kLoaderTagLoad, BaseString("file too large"), BaseString(path));
    period_.Expand(spanStart, spanStart + rec::kSpanMs);
    return false;
  }
  const Seen now{info.st_size, ModifiedNs(info)};
  if (whole != nullptr && whole->seen == now) return false;  // read whole, and unchanged since
  const auto seen = incomplete_.find(spanStart);
  if (seen != incomplete_.end() && seen->second == now) {
    return false;  // read before, not whole, and unchanged since
  }
  plan.path = path;
  plan.spanStart = spanStart;
  plan.seen = now;
  plan.generation = generation_;
  return true;
}

bool PlayFileLoader::ReadFile(const std::string& path, std::string& buffer) {
  buffer.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    log_.Error(kLoaderTagRead, BaseString("read error"), BaseString(path), errno,
               BaseString("/string/service/play/fileReadError"), 4);
    return false;
  }
  struct stat info {};
  size_t statSize = 0;
  if (::fstat(fd, &info) != 0) {
    log_.Error(kLoaderTagRead, BaseString("GetLength error"), BaseString(" cause"), errno);
  } else if (info.st_size > 0) {
    statSize = static_cast<size_t>(std::min<int64_t>(info.st_size, kMaxFileBytes));
  }
  if (statSize > buffer.capacity()) {
    buffer.reserve(statSize);
    if (log_.GetLevel() >= kLogDebug) {
      log_.Debug(kLoaderTagRead, BaseString("memory realocate "), BaseString("m_fileLength = "),
                 static_cast<int32_t>(std::min<int64_t>(info.st_size, INT32_MAX)));
      log_.Debug(kLoaderTagRead, BaseString("memory realocate "), BaseString("m_fileBufferSize = "),
                 static_cast<int32_t>(std::min<size_t>(buffer.capacity(), INT32_MAX)));
    }
  }
  // Up to the end the file has now: a file being written may be longer
  // than its stat said, or shorter when it was replaced meanwhile. The
  // size the stat gave is read in place; past it, a small read looks for
  // more, so the end of a file costs no piece of zeroed memory.
  char probe[kProbeBytes];
  while (buffer.size() < static_cast<size_t>(kMaxFileBytes)) {
    const size_t have = buffer.size();
    const size_t room = static_cast<size_t>(kMaxFileBytes) - have;
    ssize_t got = 0;
    int readError = 0;
    if (have < statSize) {
      buffer.resize(statSize);
      got = ::read(fd, buffer.data() + have, statSize - have);
      readError = errno;
      buffer.resize(have + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    } else {
      got = ::read(fd, probe, std::min(sizeof probe, room));
      readError = errno;
      if (got > 0) buffer.append(probe, static_cast<size_t>(got));
    }
    if (got <= 0) {
      if (got < 0 && readError == EINTR) continue;
      if (got < 0) log_.Error(kLoaderTagRead, BaseString("read error"), BaseString(" cause"), readError);
      break;
    }
  }
  if (::close(fd) != 0) log_.Error(kLoaderTagRead, BaseString("close error"), BaseString(" cause"), errno);
  if (buffer.empty()) {
    // A file just made by the recorder: read again once it has grown.
    log_.Error(kLoaderTagRead, BaseString("illegal sequence"), BaseString(""));
    return false;
  }
  return true;
}

void PlayFileLoader::ParseFile(const std::string& bytes, const Plan& plan, bool filtered) {
  const int64_t spanStart = plan.spanStart;
  const std::string& path = plan.path;
  // Both run inside the scan, under the lock this function is called with.
  auto store = [&](const rec::SsaRecord& record, int64_t time, std::string_view frame) TUVO_REQUIRES(lock_) {
    store_.Insert(record.node, time, std::make_shared<const std::string>(frame));
  };
  std::function<bool(std::string_view)> wanted;
  if (filtered) {
    wanted = [&](std::string_view node) TUVO_REQUIRES(lock_) { return nodes_.count(std::string(node)) > 0; };
  }
  const rec::SsaScanResult result = rec::ScanSsaIndex(bytes, spanStart, store, wanted);
  if (!result.complete) {
    // Read again once the file has changed: the recorder is still writing it.
    struct stat info {};
    Seen seen;
    if (::stat(path.c_str(), &info) == 0) {
      seen.size = info.st_size;
      seen.modified = ModifiedNs(info);
    }
    // The stat after the read: a change before it is caught by the
    // size-or-time test only when the read saw less than the stat says.
    if (seen.size > static_cast<int64_t>(bytes.size())) seen.size = -1;
    incomplete_[spanStart] = seen;
    log_.Debug(kLoaderTagParse, BaseString("incomplete file "), BaseString(path),
               static_cast<int32_t>(result.missing));
    return;
  }
  if (result.zeroSize > 0) {
    log_.Error(kLoaderTagParse, BaseString("invalid Data size "), BaseString(" = "), 0);
  }
  if (result.skipped > 0) {
    log_.Warn(kLoaderTagParse, BaseString("records skipped "), BaseString(path),
              static_cast<int32_t>(result.skipped));
  }
  incomplete_.erase(spanStart);
  period_.Expand(spanStart, spanStart + rec::kSpanMs);
  if (Recent(spanStart)) {
    recentWhole_[spanStart] = Whole{plan.seen, Clock::TickMs() + kRewriteCheckMs};
  }
  if (log_.GetLevel() >= kLogDebug)
    log_.Debug(kLoaderTagParse, BaseString("Load file "), BaseString(rec::TimeText(spanStart)));
}

void PlayFileLoader::LoadFile(int64_t time) {
  Plan plan;
  if (!PlanFile(time, plan)) return;
  if (!ReadFile(plan.path, seekBuffer_)) return;
  ParseFile(seekBuffer_, plan, false);
  seekBuffer_.clear();
}

void PlayFileLoader::Prune() {
  store_.DeleteBefore(playTime_ - kKeepMs - kKeepSlackMs);
  store_.DeleteAfter(playTime_ + kKeepMs + kKeepSlackMs);
  period_.Reduce(playTime_);
  // Files read while incomplete and now far away: read afresh when they come near again.
  incomplete_.erase(incomplete_.begin(), incomplete_.lower_bound(playTime_ - kKeepMs - rec::kSpanMs));
  incomplete_.erase(incomplete_.upper_bound(playTime_ + kKeepMs), incomplete_.end());
  recentWhole_.erase(recentWhole_.begin(), recentWhole_.lower_bound(playTime_ - kKeepMs - rec::kSpanMs));
  recentWhole_.erase(recentWhole_.upper_bound(playTime_ + kKeepMs), recentWhole_.end());
}

bool PlayFileLoader::ThreadCall(int32_t /*argument*/) {
  Plan plan;
  {
    BaseMutexLock lock(lock_);
    if (TakeLock(lock, kLoaderTagThread)) return false;
    UpdatePlayAt();
    // The file ahead first; then the file at the position itself, which may
    // still be growing when play caught up with it.
    const bool planned = PlanFile(forward_ ? playTime_ + kLookAheadMs : playTime_ - kLookAheadMs, plan) ||
                         PlanFile(playTime_, plan);
    Prune();
    if (!planned) return true;
  }
  // The read runs without the lock, so the sequencer's searches go on meanwhile.
  const bool read = ReadFile(plan.path, threadBuffer_);
  BaseMutexLock lock(lock_);
  if (TakeLock(lock, kLoaderTagThread)) return false;
  // A seek while the file was read moved the position; the file still
  // serves when it is a span the new position wants (a step moves by a
  // millisecond: the file ahead stays the same), rather than being read
  // again and again while a client steps faster than a file is read.
  if (plan.generation == generation_ || StillWanted(plan.spanStart)) {
    if (read) {
      ParseFile(threadBuffer_, plan, true);
    } else {
      incomplete_[plan.spanStart] = Seen{};  // unreadable: tried again when it changes
      struct stat info {};
      if (::stat(plan.path.c_str(), &info) == 0) {
        incomplete_[plan.spanStart] = {info.st_size, ModifiedNs(info)};
      }
    }
  }
  threadBuffer_.clear();
  return true;
}

int32_t PlayFileLoader::GetFirst(const std::string& node, int64_t from, int64_t to, bool earliest, int64_t& outTime) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kLoaderTagGet)) return kPlayLockTimeout;
  return store_.GetFirst(node, from, to, earliest, outTime);
}

int32_t PlayFileLoader::GetSecond(const std::string& node, int64_t from, int64_t span, bool forward, int64_t& outTime,
                                  TuvoMessage& outMessage) {
  PlayFrame frame;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kLoaderTagGet)) return kPlayLockTimeout;
    if (store_.GetSecond(node, from, span, forward, outTime, frame) != kPlayOk) return kPlayFailed;
  }
  if (!MakeMessage(frame, outMessage)) {
    log_.Error(kLoaderTagMessage, BaseString("memory alocate error"), BaseString(""));
    return kPlayFailed;
  }
  return kPlayOk;
}

int32_t PlayFileLoader::GetData(const std::string& node, int64_t time, TuvoMessage& outMessage) {
  PlayFrame frame;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kLoaderTagGet)) return kPlayLockTimeout;
    store_.GetData(node, time, frame);
  }
  if (!MakeMessage(frame, outMessage)) {
    log_.Error(kLoaderTagMessage, BaseString("memory alocate error"), BaseString(""));
    return kPlayFailed;
  }
  return kPlayOk;
}

int64_t PlayFileLoader::GetPlayTime() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kLoaderTagState)) return 0;
  UpdatePlayAt();
  return playTime_;
}

void PlayFileLoader::GetBufferedSpan(int64_t& start, int64_t& end) { period_.Get(start, end); }

size_t PlayFileLoader::FrameCount() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kLoaderTagState)) return 0;
  return store_.FrameCount();
}

size_t PlayFileLoader::ByteCount() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kLoaderTagState)) return 0;
  return store_.ByteCount();
}

}  // namespace tuvo::play
