/*
 * Holds received items in a map keyed by time and releases them in order through Flush. Rate
 * markers lie in the same map as short text blocks, so a rate change takes effect exactly between
 * the items it separates. Flush takes the earliest entry, applies it if it is a marker, and
 * otherwise hands it on or drops it by the interval then in force.
 */
#include "services/rec/service/rec_local_buffer.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace tuvo::rec {
namespace {

enum Tag : int32_t { kTagBuffer = 0 };

BaseMemoryBlock TextBlock(const std::string& text) {
  BaseMemoryBlock block(static_cast<int32_t>(text.size()), kMakeShared);
  std::memcpy(block.GetBuffer(), text.data(), text.size());
  block.SetData(nullptr, static_cast<int32_t>(text.size()));
  return block;
}

}  // namespace

RecLocalBuffer::RecLocalBuffer(BaseLog& log, int64_t now) : log_(log), lastHandedOver_(now) {}

int64_t RecLocalBuffer::RecordInterval(int32_t first, int32_t second) {
  // A rate of 0 means not set, and a negative rate counts seconds per item. 10 and 5 give 100 ms,
  // -2 and 0 give 2000 ms, and -60 and 5 give 200 ms because 5 is the larger.
  const int32_t rate = first != 0 && (second == 0 || first >= second) ? first : second;
  if (rate == 0) return 0;
  if (rate < 0) return -int64_t{rate} * 1000;
  return 1000 / rate;
}

bool RecLocalBuffer::InsertItem(int64_t time, const BaseMemoryBlock& item) {
  // Kept shared whatever the caller's handle: copying an owning handle
  // copies the bytes.
  BaseMemoryBlock shared;
  shared.Share(item);
  for (int32_t attempt = 0; attempt < kItemAttempts; ++attempt) {
    {
      BaseMutexLock lock(lock_);
      // emplace does not replace an entry, so a taken time fails here and the loop moves on: an
      // item for time 1000 tries 1000, 1010 and so on up to 1090.
      if (lock.Lock(kTagBuffer) && items_.emplace(time, shared).second) {
        ++counts_.received;
        return true;
      }
    }
    log_.Debug(0, BaseString("Insert failed "), BaseString("retry "), attempt);
    time += kItemStepMs;
  }
  log_.Warn(0, BaseString("Insert failed "), BaseString("drop "), kItemAttempts);
  ++counts_.insertErrors;
  return false;
}

bool RecLocalBuffer::InsertMarker(int64_t& time, const std::string& text, int32_t direction) {
  const BaseMemoryBlock block = TextBlock(text);
  for (int32_t attempt = 0; attempt < kMarkerAttempts; ++attempt) {
    {
      BaseMutexLock lock(lock_);
      // `time` is the caller's variable, so a shifted marker reports where it really stands. The
      // attempts reach up to 100 ms from the start.
      if (lock.Lock(kTagBuffer) && items_.emplace(time, block).second) return true;
    }
    time += direction == 1 ? 1 : -1;
  }
  log_.Error(0, BaseString("InsertLocal"), BaseString("insert error"));
  return false;
}

bool RecLocalBuffer::TakeEarliest(int64_t& time, BaseMemoryBlock& item) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagBuffer) || items_.empty()) return false;
  // The entry stays in the map, so Flush can look at its time and leave it there when it is not
  // yet final.
  time = items_.begin()->first;
  // Shared, not assigned: a handle's assignment copies the bytes.
  item.Share(items_.begin()->second);
  return true;
}

void RecLocalBuffer::Remove(int64_t time) {
  BaseMutexLock lock(lock_);
  if (lock.Lock(kTagBuffer)) items_.erase(time);
}

bool RecLocalBuffer::ApplyMarker(const BaseMemoryBlock& item) {
  BaseMemoryBlock block(item);
  const int32_t size = block.GetDataSize();
  if (size <= 0 || size >= kMarkerLimit) return false;
  std::istringstream words(std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(size)));
  std::string first;
  std::string kind;
  words >> first;
  if (first != "recLocal") return false;
  words >> kind;
  const bool verbose = log_.GetLevel() >= kLogDebug;
  if (kind == "fr1") {
    int32_t rate = 0;
    if (words >> rate) {
      recordRate_ = rate;
      if (verbose) log_.Debug(0, BaseString("FlushLocalBuffer"), BaseString("rec-fr-change-mark found"), rate);
    }
  } else if (kind == "fr2") {
    int32_t rate = 0;
    int64_t sequence = 0;
    if (words >> rate >> sequence) {
      if (rate != 0) {
        preRecordRate_ = rate;
        lastStartSequence_ = sequence;
        log_.Debug(0, BaseString("FlushLocalBuffer"), BaseString("p-start-mark found"), rate);
      } else if (sequence == lastStartSequence_) {
        // An end marker of an earlier window is ignored: overlapping
        // windows end with the last one.
        preRecordRate_ = 0;
        log_.Debug(0, BaseString("FlushLocalBuffer"), BaseString("p-finish-mark found"));
      }
    }
  }
  // A marker with an unknown kind or unreadable numbers is still a marker: it is removed and not
  // handed on as data.
  return true;
}

void RecLocalBuffer::Flush(int64_t fixedDate, const HandOver& handOver) {
  int64_t interval = RecordInterval(recordRate_, preRecordRate_);
  int64_t time = 0;
  BaseMemoryBlock item;
  while (TakeEarliest(time, item)) {
    if (time > fixedDate) return;
    if (ApplyMarker(item)) {
      interval = RecordInterval(recordRate_, preRecordRate_);
      Remove(time);
      ++counts_.dropped;
      continue;
    }
    const int64_t d = time - lastHandedOver_;
    bool hand = true;
    if (interval == 0) {
      hand = false;
    } else if (thinned_) {
      // With an interval of 100 ms the limit is 170. An item 60 ms after the last is dropped and
      // one at 80 is kept. One at 150 moves the reference by only 100, so the next is due on the
      // old beat, and one at 200 restarts the beat at its own time.
      const int64_t catchUp = interval * 17 / 10;
      if (d < interval - kEarlyMs) {
        hand = false;
        if (log_.GetLevel() >= kLogDebug) log_.Debug(0, BaseString("FlushLocalBuffer"), BaseString("drop"));
      } else if (d > interval && d <= catchUp) {
        lastHandedOver_ += interval;  // keeps the cadence even after a late item
      } else {
        lastHandedOver_ = time;
      }
    } else {
      lastHandedOver_ = time;
    }
    // Taken out before it is handed on: the buffer's lock is never held
    // while the collection buffer is called.
    Remove(time);
    if (hand) {
      handOver(time, item);
      ++counts_.sent;
    } else {
      ++counts_.dropped;
    }
  }
}

void RecLocalBuffer::Clear() {
  // Declared before the lock and so destroyed after it: the blocks are released once the lock is
  // free again.
  std::map<int64_t, BaseMemoryBlock> gone;
  BaseMutexLock lock(lock_);
  if (lock.Lock(kTagBuffer)) gone.swap(items_);
}

size_t RecLocalBuffer::Size() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagBuffer)) return 0;
  return items_.size();
}

}  // namespace tuvo::rec
