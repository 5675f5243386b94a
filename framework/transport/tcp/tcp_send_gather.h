#pragma once
// The buffers of one queued message in the order they go on the wire, with
// the bytes already sent skipped: header; then the extra data blocks and the
// terminator, or the single data block and the terminator (nothing more
// when that block is empty); without header, the extra blocks alone.
#include <sys/uio.h>

#include <cstdint>
#include <vector>

#include "framework/base/memory/base_memory_block.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

// More extra blocks than this make a message unsendable.
inline constexpr int32_t kMaxSendBlocks = 197;

struct SendGather {
  // The blocks stay referenced while their bytes are in `parts`.
  std::vector<BaseMemoryBlock> blocks;
  std::vector<iovec> parts;
  int64_t total = 0;  // bytes still to send
  int32_t extraCount = 0;
  bool tooMany = false;
};

// The message's buffers into `gather`, emptied first; `skip` bytes at the
// front were sent by an earlier, partial send. The lists keep their room, so
// a transport that keeps one gathers every message without allocating.
void GatherMessageInto(SendGather& gather, TuvoMessage& message, BaseMemoryBlock& terminator, int64_t skip);
// Lets go of the blocks and buffers, keeping the room.
void ClearGather(SendGather& gather);

}  // namespace tuvo
