/*
 * Heap or mapped pages are chosen by capacity alone, so a buffer must be freed with the same
 * capacity it was allocated with.
 */
#include "framework/base/memory/base_memory_block_storage.h"

#include <sys/mman.h>

#include <cstdlib>

namespace tuvo {

uint8_t* AllocateBlockStorage(uint32_t capacity) {
  if (capacity < kMemoryBlockPageClassFrom) {
    return static_cast<uint8_t*>(std::calloc(capacity, 1));
  }
  void* pages = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  return pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
}

void FreeBlockStorage(uint8_t* buffer, uint32_t capacity) {
  if (buffer == nullptr) return;
  if (capacity < kMemoryBlockPageClassFrom) {
    std::free(buffer);
    return;
  }
  munmap(buffer, capacity);
}

}  // namespace tuvo
