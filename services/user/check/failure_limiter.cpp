/*
 * Failed keeps a count and a pause end per key, Allowed compares that end with the clock's tick,
 * and Succeeded drops the entry.
 */
#include "services/user/check/failure_limiter.h"

#include <algorithm>

#include "platform/clock/clock.h"

namespace tuvo::user {

bool FailureLimiter::Allowed(const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = entries_.find(key);
  return found == entries_.end() || Clock::TickMs() >= found->second.pausedUntilMs;
}

void FailureLimiter::Failed(const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  if (entries_.size() >= kMaxKeys && entries_.find(key) == entries_.end()) DropOldest();
  Entry& entry = entries_[key];
  const int64_t now = Clock::TickMs();
  entry.lastMs = now;
  ++entry.failures;
  if (entry.failures < kFreeFailures) return;
  // With a first pause of 1000 ms the third failure gives 1000, the fifth 1000 << 2 = 4000, and
  // the eighth 32000, cut to 30000.
  const int32_t doublings = std::min(entry.failures - kFreeFailures, 15);
  entry.pausedUntilMs = now + std::min(firstPauseMs_ << doublings, kLongestPauseMs);
}

void FailureLimiter::Succeeded(const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.erase(key);
}

// Failed calls this with lock_ held, so it must not lock again.
void FailureLimiter::DropOldest() {
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.lastMs < oldest->second.lastMs) oldest = it;
  }
  if (oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace tuvo::user
