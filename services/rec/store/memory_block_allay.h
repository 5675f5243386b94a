#pragma once
// The frames of the span being written, first in first out, with a running
// byte total. Read() hands the front bytes out in pieces; a frame larger than
// the rest of a piece gives up only its first bytes and stays at the front.
#include <cstdint>
#include <deque>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo::rec {

class MemoryBlockAllay {
 public:
  MemoryBlockAllay();
  bool Add(const BaseMemoryBlock& block);
  int64_t GetTotalSize();
  int32_t GetCount();
  // Empties `target`, then copies up to n front bytes into it. 1; -4 when
  // n <= 0; -1 when the target cannot take them; -2 on a lock time-out.
  int32_t Read(BaseMemoryBlock& target, int64_t n);
  // The same front bytes without copying them: the places of up to n bytes
  // (`Consume` then drops what was used). The places stay valid until then.
  struct Span {
    const uint8_t* data;
    int64_t size;
  };
  int64_t Peek(int64_t n, std::vector<Span>& spans);
  void Consume(int64_t n);
  void Clear();

 private:
  BaseLog log_{kLogInfo, 0, kMakeOwning};
  BaseMutexHolder lock_;
  std::deque<BaseMemoryBlock> blocks_ TUVO_GUARDED_BY(lock_);
  int64_t frontUsed_ TUVO_GUARDED_BY(lock_) = 0;  // bytes of the front block already read
  int64_t total_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t count_ TUVO_GUARDED_BY(lock_) = 0;  // blocks added since the last Clear
};

}  // namespace tuvo::rec
