/*
 * Holds the recorders' frames in one time-ordered map per node until the writer takes them out by
 * span. The periodic step runs each recorder, whose frames come in through Insert, and then
 * publishes the earliest fixed date, which GetFixedDate reads without a lock. GetNext removes
 * frames, PeekSpan leaves them in place. Where both locks are needed, mapLock_ is taken before
 * recorderLock_. A node must be added before its frames are accepted.
 */
#include "services/rec/store/multi_stream_buffer.h"

#include <algorithm>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::rec {
namespace {
constexpr const char* kBufferName = "MultiStreamBufferImp";
}  // namespace

MultiStreamBufferImp::MultiStreamBufferImp(bool ownThread)
    : fixedDate_(RecNow()), aheadLimit_(fixedDate_.load() + kAheadMs), thread_(this, kBufferName, ownThread) {
  log_.SetName(kBufferName);
  // Started in the body, when every member the step uses has been built.
  if (ownThread) {
    thread_->Start(0, true, kStepMs, 5);
  }
}

MultiStreamBufferImp::~MultiStreamBufferImp() {
  thread_.End();
}

// Locks objectLock_, not mapLock_: a caller holding it across several calls does not keep Insert
// out.
bool MultiStreamBufferImp::Lock(int32_t tag) {
  return objectLock_.Get() != nullptr && objectLock_.Get()->Lock(tag);
}

bool MultiStreamBufferImp::Unlock(int32_t tag) {
  return objectLock_.Get() != nullptr && objectLock_.Get()->Unlock(tag);
}

bool MultiStreamBufferImp::ThreadCall(int32_t /*argument*/) {
  // A recorder's step may let go of the last reference to this buffer (its
  // store parts replaced or cleared meanwhile): the buffer then goes when
  // this step is over, not in the middle of it. Taken with the first
  // recorder, under the lock its AddStream took: by then the owner's
  // shared_ptr has been made.
  std::shared_ptr<MultiStreamBufferImp> keep;
  BaseMutexLock map(mapLock_);
  if (!LockOrReport(map, mapLock_, log_, 15, "mutex timeout ", "MultiStreamBufferImp::ThreadCall")) {
    return false;
  }
  ReportOutOfSpan();
  // Read before the recorders run, so the published date never passes the present at the start of
  // this step.
  int64_t minimum = RecNow();
  aheadLimit_ = minimum + kAheadMs;
  std::string key;
  bool any = false;
  for (bool first = true;; first = false) {
    RecStreamObjectPtr recorder;
    {
      BaseMutexLock recorders(recorderLock_);
      if (!recorders.Lock(15)) break;
      // Looks the next recorder up by key instead of keeping an iterator: recorderLock_ is free
      // during a recorder's step, and an entry erased meanwhile would leave the iterator dangling.
      auto it = first ? recorders_.begin() : recorders_.upper_bound(key);
      if (it == recorders_.end()) break;
      key = it->first;
      recorder = it->second;
      if (!keep) keep = weak_from_this().lock();
    }
    any = true;
    // The recorder's step hands its frames to Insert, which takes the map
    // lock again on this thread.
    recorder->ThreadCall(0);
    std::string text;
    int64_t fixed = 0;
    // The slowest recorder decides: with fixed dates 9000 and 7500 and a present of 10000, 7500 is
    // published. A recorder without a readable date holds nothing back.
    if (recorder->GetValue("recordFixedDate", text) && ParseTimeText(text, fixed) && fixed < minimum)
      minimum = fixed;
  }
  // Without a recorder the date stays at its last value.
  if (any) fixedDate_.store(minimum, std::memory_order_release);
  return true;
}

void MultiStreamBufferImp::ReportOutOfSpan() {
  if (outOfSpan_.empty()) return;
  const int64_t tick = Clock::TickMs();
  // lastReportTick_ starts at INT64_MIN / 2, so the first report is due at once and the
  // subtraction cannot overflow.
  if (tick - lastReportTick_ < kReportEveryMs) return;
  lastReportTick_ = tick;
  for (const auto& [node, counts] : outOfSpan_) {
    log_.Warn(17, "MultiStreamBufferImp",
              "frames outside the span clock: " + node + " behind " + std::to_string(counts.behind) +
                  " ahead " + std::to_string(counts.ahead));
  }
  // Counting starts again from zero, so each report covers only the frames since the one before.
  outOfSpan_.clear();
}

int32_t MultiStreamBufferImp::AddStream(const RecStreamObjectPtr& recorder) {
  if (!recorder) return kRecFailed;
  const std::string node = TargetNodeName(*recorder);
  BaseMutexLock map(mapLock_);
  if (!LockOrReport(map, mapLock_, log_, 18, "mutex timeout ", "MultiStreamBufferImp::AddStream")) {
    return kRecLockTimeout;
  }
  nodes_.try_emplace(node);
  BaseMutexLock recorders(recorderLock_);
  if (!recorders.Lock(18)) return kRecLockTimeout;
  // A node that already has a recorder keeps it, and the call still returns kRecOk.
  recorders_.try_emplace(node, recorder);
  return kRecOk;
}

int32_t MultiStreamBufferImp::DeleteStream(const RecStreamObjectPtr& recorder) {
  if (!recorder) return kRecFailed;
  const std::string node = TargetNodeName(*recorder);
  BaseMutexLock map(mapLock_);
  if (!LockOrReport(map, mapLock_, log_, 19, "mutex timeout ", "MultiStreamBufferImp::DeleteStream")) {
    return kRecLockTimeout;
  }
  // Frames of the node not yet taken out go with it.
  nodes_.erase(node);
  BaseMutexLock recorders(recorderLock_);
  if (!recorders.Lock(19)) return kRecLockTimeout;
  recorders_.erase(node);
  return kRecOk;
}

int32_t MultiStreamBufferImp::Clear() {
  BaseMutexLock map(mapLock_);
  if (!LockOrReport(map, mapLock_, log_, 20, "mutex timeout ", "MultiStreamBufferImp::Clear")) {
    return kRecLockTimeout;
  }
  // The node entries stay, so recorders can go on inserting.
  for (auto& [node, frames] : nodes_) frames.clear();
  return kRecOk;
}

int32_t MultiStreamBufferImp::Insert(const std::string& node, int64_t time, const BaseMemoryBlock& frame) {
  BaseMutexLock map(mapLock_);
  if (!LockOrReport(map, mapLock_, log_, 17, "mutex timeout ", "MultiStreamBufferImp::Insert")) {
    return kRecLockTimeout;
  }
  auto it = nodes_.find(node);
  if (it == nodes_.end()) {
    log_.Error(17, "MultiStreamBufferImp::Insert", "SingleBuffer not found");
    return kRecFailed;
  }
  // The first frame at a given time wins; a second one is refused, not swapped in.
  if (it->second.count(time) != 0) return kRecFailed;
  // Only counted: the frame is still stored and waits for its span.
  if (time >= aheadLimit_) ++outOfSpan_[node].ahead;
  BaseMemoryBlock shared;
  shared.Share(frame);
  it->second.emplace(time, std::move(shared));
  return kRecOk;
}

void MultiStreamBufferImp::Collection(const char* label, int64_t from, int64_t to, const int64_t* seen) {
  if (log_.GetLevel() < kLogDebug) return;
  log_.Debug(16, "MultiStreamBufferImp::GetNext",
             std::string(label) + TimeText(from) + "  before:" + TimeText(to) +
                 "  contents:" + (seen != nullptr ? TimeText(*seen) : std::string()));
}

// Called repeatedly until kRecNothing. With from 5000, to 10000 and frames at 4900, 5000 and
// 10000, the first call drops 4900 and returns 5000; the next returns kRecNothing and leaves 10000
// for the following span.
int32_t MultiStreamBufferImp::GetNext(const std::string& node, int64_t from, int64_t to, int64_t& time,
                                      BaseMemoryBlock& frame) {
  BaseMutexLock map(mapLock_);
  if (!LockOrReport(map, mapLock_, log_, 16, "mutex timeout 1,", "MultiStreamBufferImp::GetNext")) {
    return kRecLockTimeout;
  }
  auto found = nodes_.find(node);
  if (found == nodes_.end()) return kRecNothing;
  SingleBuffer& frames = found->second;
  int64_t last = 0;
  // Their span has been written already and can take nothing more.
  while (!frames.empty() && frames.begin()->first < from) {
    last = frames.begin()->first;
    ++outOfSpan_[node].behind;
    Collection("Too Eary! from:", from, to, &last);
    frames.erase(frames.begin());
  }
  auto it = frames.lower_bound(from);
  if (it == frames.end()) {
    Collection("No Data! from:", from, to, frames.empty() ? nullptr : &last);
    return kRecNothing;
  }
  last = it->first;
  if (it->first >= to) {
    Collection("Too Late! from:", from, to, &last);
    return kRecNothing;
  }
  time = it->first;
  // Shared before the erase, which ends the map's own reference.
  frame.Share(it->second);
  frames.erase(it);
  return kRecOk;
}

int32_t MultiStreamBufferImp::PeekSpan(const std::string& node, int64_t from, int64_t to,
                                       const std::function<void(int64_t, BaseMemoryBlock&)>& visit) {
  BaseMutexLock map(mapLock_);
  if (!LockOrReport(map, mapLock_, log_, 16, "mutex timeout 1,", "MultiStreamBufferImp::PeekSpan")) {
    return kRecLockTimeout;
  }
  auto found = nodes_.find(node);
  if (found == nodes_.end()) return kRecNothing;
  // `visit` runs under the map lock, so inserts from other threads wait until it is done. A known
  // node without frames in the span gives kRecOk with no visit; an unknown one gives kRecNothing.
  for (auto it = found->second.lower_bound(from); it != found->second.end() && it->first < to; ++it) {
    visit(it->first, it->second);
  }
  return kRecOk;
}

int32_t MultiStreamBufferImp::GetFixedDate(int64_t& time) {
  // The acquire pairs with the release store at the end of the step.
  time = fixedDate_.load(std::memory_order_acquire);
  return kRecOk;
}

size_t MultiStreamBufferImp::FrameCount() {
  BaseMutexLock map(mapLock_);
  // A time-out also counts as 0 frames.
  if (!map.Lock(22)) return 0;
  size_t count = 0;
  for (const auto& [node, frames] : nodes_) count += frames.size();
  return count;
}

}  // namespace tuvo::rec
