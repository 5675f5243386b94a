/*
 * Lists a message's blocks in wire order for one gathered send, using up a single skip count
 * across them so that a resumed send can start inside a block.
 */
#include "framework/transport/tcp/tcp_send_gather.h"

namespace tuvo {
namespace {

void Add(SendGather& gather, BaseMemoryBlock& block, int64_t& skip) {
  const int32_t size = block.GetDataSize();
  if (size <= 0) return;
  // With a 4-byte header, a 7-byte payload and skip 6, the header is dropped, skip becomes 2 and
  // the payload's last 5 bytes are listed.
  if (skip >= size) {
    skip -= size;
    return;
  }
  uint8_t* data = block.GetData() + skip;
  const int64_t length = size - skip;
  skip = 0;
  gather.parts.push_back({data, static_cast<size_t>(length)});
  gather.total += length;
  gather.blocks.emplace_back(block, kCopyShare);
}

}  // namespace

void ClearGather(SendGather& gather) {
  gather.blocks.clear();
  gather.parts.clear();
  gather.total = 0;
  gather.extraCount = 0;
  gather.tooMany = false;
}

void GatherMessageInto(SendGather& gather, TuvoMessage& message, BaseMemoryBlock& terminator, int64_t skip) {
  ClearGather(gather);
  gather.extraCount = message.GetDataCount();
  // Refusal leaves total at 0, as a fully sent message does, so callers must test tooMany first.
  if (gather.extraCount > kMaxSendBlocks || gather.extraCount < 0) {
    gather.tooMany = true;
    return;
  }
  BaseMemoryBlock header = message.GetHeader();
  const bool hasHeader = header.HasImplementation();
  if (hasHeader) Add(gather, header, skip);
  if (gather.extraCount > 0) {
    for (int32_t i = 0; i < gather.extraCount; ++i) {
      BaseMemoryBlock block = message.GetDataAt(i);
      Add(gather, block, skip);
    }
    if (hasHeader) Add(gather, terminator, skip);
    return;
  }
  if (!hasHeader) return;
  BaseMemoryBlock data = message.GetData();
  // Tests the block's full size, not what skip leaves of it: a cut inside the terminator must
  // still send its rest.
  if (data.GetDataSize() > 0) {
    Add(gather, data, skip);
    Add(gather, terminator, skip);
  }
}

}  // namespace tuvo
