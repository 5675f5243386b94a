/*
 * Keeps one process-wide byte count that readers raise and lower through atomics.
 */
#include "framework/transport/ssp/ssp_payload_budget.h"

#include <atomic>

namespace tuvo {
namespace {

std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gLimit{SspPayloadBudget::kDefaultBytes};

}  // namespace

bool SspPayloadBudget::Take(int64_t bytes) {
  int64_t used = gInUse.load();
  // A failed exchange reloads used, so the limit is checked again against the current count before
  // anything is added.
  do {
    if (used + bytes > gLimit.load()) return false;
  } while (!gInUse.compare_exchange_weak(used, used + bytes));
  return true;
}

void SspPayloadBudget::Give(int64_t bytes) { gInUse.fetch_sub(bytes); }

void SspPayloadBudget::SetLimit(int64_t bytes) { gLimit.store(bytes); }

int64_t SspPayloadBudget::InUse() { return gInUse.load(); }

}  // namespace tuvo
