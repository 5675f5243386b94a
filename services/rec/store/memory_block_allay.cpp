/*
 * Queues shared blocks and gives their bytes out from the front as one continuous stream across
 * block borders. Read copies bytes and drops them in one call; Peek only lists where they lie, and
 * a Consume with the number used then moves the front on. frontUsed_ marks how far the front block
 * is used up, and total_ falls by the same bytes. Peek and Consume lock separately.
 */
#include "services/rec/store/memory_block_allay.h"

#include <algorithm>
#include <cstring>

namespace tuvo::rec {

MemoryBlockAllay::MemoryBlockAllay() {
  log_.SetName("MemoryBlockAllay");
}

bool MemoryBlockAllay::Add(const BaseMemoryBlock& block) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(15)) return false;
  BaseMemoryBlock shared;
  shared.Share(block);
  total_ += shared.GetDataSize();
  ++count_;
  blocks_.push_back(std::move(shared));
  return true;
}

// A lock time-out gives 0 too, so 0 alone does not prove the queue empty.
int64_t MemoryBlockAllay::GetTotalSize() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(17)) return 0;
  return total_;
}

int32_t MemoryBlockAllay::GetCount() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(18)) return 0;
  return count_;
}

int32_t MemoryBlockAllay::Read(BaseMemoryBlock& target, int64_t n) {
  if (n <= 0) return -4;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(16)) return -2;
  if (!target.SetData(nullptr, 0)) return -1;
  const int64_t room = std::min<int64_t>(n, target.GetBufferSize());
  uint8_t* out = target.GetBuffer();
  int64_t moved = 0;
  while (moved < room && !blocks_.empty()) {
    BaseMemoryBlock& front = blocks_.front();
    const int64_t size = front.GetDataSize();
    if (size == 0) {
      log_.Debug(16, "Invalid data:", "MemoryBlockSize==0");
      break;
    }
    // Blocks of 100 and 50 bytes, piece of 120: takes 100, then 20; the second block stays in
    // front with frontUsed_ 20.
    const int64_t take = std::min(size - frontUsed_, room - moved);
    std::memcpy(out + moved, front.GetData() + frontUsed_, static_cast<size_t>(take));
    moved += take;
    frontUsed_ += take;
    if (frontUsed_ == size) {
      blocks_.pop_front();
      frontUsed_ = 0;
    }
  }
  total_ -= moved;
  target.SetData(nullptr, static_cast<int32_t>(moved));
  return 1;
}

int64_t MemoryBlockAllay::Peek(int64_t n, std::vector<Span>& spans) {
  spans.clear();
  BaseMutexLock lock(lock_);
  if (n <= 0 || !lock.Lock(20)) return 0;
  // Only the front block starts at an offset. Working on a copy leaves frontUsed_ alone, so a
  // repeated Peek lists the same bytes.
  int64_t used = frontUsed_;
  int64_t taken = 0;
  for (BaseMemoryBlock& block : blocks_) {
    if (taken >= n) break;
    const int64_t size = block.GetDataSize();
    if (size == 0) {
      log_.Debug(16, "Invalid data:", "MemoryBlockSize==0");
      break;
    }
    const int64_t take = std::min(size - used, n - taken);
    spans.push_back({block.GetData() + used, take});
    taken += take;
    used = 0;
  }
  return taken;
}

void MemoryBlockAllay::Consume(int64_t n) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(21)) return;
  // An n beyond the queued bytes just empties the queue.
  while (n > 0 && !blocks_.empty()) {
    const int64_t left = blocks_.front().GetDataSize() - frontUsed_;
    const int64_t take = std::min(left, n);
    frontUsed_ += take;
    total_ -= take;
    n -= take;
    if (take == left) {
      blocks_.pop_front();
      frontUsed_ = 0;
    }
  }
}

void MemoryBlockAllay::Clear() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(19)) return;
  blocks_.clear();
  frontUsed_ = 0;
  total_ = 0;
  count_ = 0;
}

}  // namespace tuvo::rec
