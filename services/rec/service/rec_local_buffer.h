#pragma once
// A recorder's local buffer: its received items in time order (millisecond
// keys), with the rate markers its periodic step puts between them, and the
// flush that hands the items on once their time is final: all of them while
// a plain recording runs, thinned to an even cadence when the stream runs
// faster than the recording (pre-recording configured), none while nothing
// is recorded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo::rec {

// Counts of what happened to items, for statistics and tests.
struct RecLocalCounts {
  std::atomic<int64_t> received{0};     // taken into the buffer
  std::atomic<int64_t> dropped{0};      // removed by the flush unhanded (markers included)
  std::atomic<int64_t> sent{0};         // handed to the collection buffer
  std::atomic<int64_t> insertErrors{0}; // items lost after ten taken times
};

class RecLocalBuffer {
 public:
  // Markers are shorter than this and begin with the word "recLocal".
  static constexpr int32_t kMarkerLimit = 128;
  static constexpr int32_t kItemAttempts = 10;
  static constexpr int64_t kItemStepMs = 10;
  static constexpr int32_t kMarkerAttempts = 101;
  // Early tolerance and catch-up of the even cadence.
  static constexpr int64_t kEarlyMs = 25;

  using HandOver = std::function<void(int64_t time, const BaseMemoryBlock& item)>;

  // `thinned`: the flush keeps an even cadence (a jpeg recorder with
  // pre-recording); otherwise every recorded item is handed on.
  RecLocalBuffer(BaseLog& log, int64_t now);

  void SetThinned(bool thinned) { thinned_ = thinned; }
  // A data item at `time`, moved 10 ms later while the time is taken; false
  // when it was dropped after ten tries.
  bool InsertItem(int64_t time, const BaseMemoryBlock& item);
  // A marker at `time`, moved 1 ms later (direction 1) or earlier while the
  // time is taken; the time used is left in `time`.
  bool InsertMarker(int64_t& time, const std::string& text, int32_t direction);
  // Hands on, in time order, the items at or before `fixedDate`.
  void Flush(int64_t fixedDate, const HandOver& handOver);
  void Clear();
  size_t Size();
  const RecLocalCounts& Counts() const { return counts_; }

  // The interval of a pair of rates (ms): the first when it is set and at
  // least the second, else the second; 0 for rate 0.
  static int64_t RecordInterval(int32_t first, int32_t second);

 private:
  bool TakeEarliest(int64_t& time, BaseMemoryBlock& item);
  void Remove(int64_t time);
  // Applies a marker; false when the block is a data item.
  bool ApplyMarker(const BaseMemoryBlock& item);

  BaseLog& log_;
  BaseMutexHolder lock_;
  std::map<int64_t, BaseMemoryBlock> items_ TUVO_GUARDED_BY(lock_);
  // Flush state, touched only by the flush (under the recorder's lock):
  int32_t recordRate_ = 0;
  int32_t preRecordRate_ = 0;
  int64_t lastStartSequence_ = -1;
  int64_t lastHandedOver_;
  bool thinned_ = false;
  RecLocalCounts counts_;
};

}  // namespace tuvo::rec
