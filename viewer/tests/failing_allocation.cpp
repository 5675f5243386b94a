/*
 * Replaces the global operator new with a malloc-backed one that throws std::bad_alloc once when
 * the calling thread has armed it, and clears the flag before throwing. Under the address or
 * thread sanitizer the replacement is left out and arming does nothing, so a test asks
 * CanFailAllocations first.
 */
#include "viewer/tests/failing_allocation.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TUVO_SANITIZED_NEW 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TUVO_SANITIZED_NEW 1
#endif

namespace tuvo::viewer::test {
namespace {
thread_local bool failNext = false;
}  // namespace

#ifdef TUVO_SANITIZED_NEW
bool CanFailAllocations() { return false; }
void FailNextAllocation() {}
#else
bool CanFailAllocations() { return true; }
void FailNextAllocation() { failNext = true; }
#endif

}  // namespace tuvo::viewer::test

#ifndef TUVO_SANITIZED_NEW
void* operator new(std::size_t size) {
  if (tuvo::viewer::test::failNext) {
    tuvo::viewer::test::failNext = false;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like exhausted memory here, so an empty request
  // takes one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
