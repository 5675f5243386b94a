#include "services/play/play_memory_return.h"

#include <malloc.h>

#include <atomic>

namespace tuvo::play {
namespace {
// Passes of the periodic thread that still trim: the sessions of an ended
// sequencer close a moment after it, the last of a burst a little later.
constexpr int kLaterTrims = 3;
std::atomic<int> due{0};
}  // namespace

void ReturnSequencerMemory() {
  malloc_trim(0);
  due.store(kLaterTrims);
}

void ReturnMemoryLeftOver() {
  int left = due.load();
  while (left > 0 && !due.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) malloc_trim(0);
}

}  // namespace tuvo::play
