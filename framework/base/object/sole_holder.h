#pragma once
// Whether a handle is the last one on its object, so that its holder may
// write the object again as if it were new. Every other holder let go with
// a releasing decrement of the count after its last access; the fence
// orders this thread's writes after those accesses.
#include <atomic>

namespace tuvo {

template <class Handle>
bool SoleHolder(const Handle& handle) {
  if (!handle.IsValid() || handle.GetRefCount() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

}  // namespace tuvo
