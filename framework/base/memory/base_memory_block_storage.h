#pragma once
// Storage of memory blocks: the small classes from the heap, the large ones
// as whole pages from the system. Both are zero-filled when first handed out.
#include <cstdint>

namespace tuvo {

inline constexpr uint32_t kMemoryBlockPageClassFrom = 65536;

// null when the storage cannot be had.
uint8_t* AllocateBlockStorage(uint32_t capacity);
void FreeBlockStorage(uint8_t* buffer, uint32_t capacity);

}  // namespace tuvo
