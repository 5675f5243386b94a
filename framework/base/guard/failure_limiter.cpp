/*
 * Counts failures per key and, past a free allowance, refuses the key for pauses that double up to
 * a ceiling. Entries live in the entries_ map or, when storeKey_ is set, in the registry; Load,
 * Store and Forget hide the difference. Allowed only reads an entry, while Failed and Succeeded
 * change it. These three and Clear hold lock_ throughout; the helpers take no lock and rely on it.
 */
#include "framework/base/guard/failure_limiter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

// A shared entry as the store keeps it: "failures pausedUntilMs lastMs".
std::string EntryText(int32_t failures, int64_t pausedUntilMs, int64_t lastMs) {
  // Load and DropForgotten parse these three numbers in this order, so the three places must
  // change together.
  return std::to_string(failures) + ' ' + std::to_string(pausedUntilMs) + ' ' + std::to_string(lastMs);
}

}  // namespace

FailureLimiter::FailureLimiter(Policy policy) : policy_(policy) {}

FailureLimiter::FailureLimiter(Policy policy, std::string storeKey) : policy_(policy), storeKey_(std::move(storeKey)) {}

// Stored times must still compare after a restart, which wall time allows; the map dies with the
// limiter and can use ticks.
int64_t FailureLimiter::Now() const { return storeKey_.empty() ? Clock::TickMs() : Clock::WallMs(); }

std::optional<FailureLimiter::Entry> FailureLimiter::Load(const std::string& key) {
  if (storeKey_.empty()) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }
  std::string text;
  if (!platform::GetString(storeKey_, key, text).ok()) return std::nullopt;
  Entry entry;
  long long paused = 0;
  long long last = 0;
  if (std::sscanf(text.c_str(), "%d %lld %lld", &entry.failures, &paused, &last) != 3 || entry.failures < 0) {
    return std::nullopt;  // not ours: counts as no failure
  }
  const int64_t now = Now();
  if (now - last >= kForgetMs) return std::nullopt;
  // No pause outlasts the ceiling from its failure, and a failure "in the
  // future" (the wall clock was set back since) holds nothing back: its
  // pause could otherwise last as long as the clock was moved.
  entry.lastMs = last;
  // With last 1000, a ceiling of 500 and a stored pause end of 9000, this gives 1500. The failure
  // count is kept either way, so the next failure continues the doubling.
  entry.pausedUntilMs = last > now ? 0 : std::min<int64_t>(paused, last + policy_.longestPauseMs);
  return entry;
}

void FailureLimiter::Store(const std::string& key, const Entry& entry) {
  if (storeKey_.empty()) {
    entries_[key] = entry;
    return;
  }
  platform::SetString(storeKey_, key, EntryText(entry.failures, entry.pausedUntilMs, entry.lastMs));
}

void FailureLimiter::Forget(const std::string& key) {
  if (storeKey_.empty()) {
    entries_.erase(key);
    return;
  }
  platform::DeleteValue(storeKey_, key);
}

bool FailureLimiter::Allowed(const std::string& key) {
  MutexLock guard(lock_);
  const std::optional<Entry> entry = Load(key);
  // A key without an entry is allowed, and a pause ends exactly at pausedUntilMs.
  return !entry || Now() >= entry->pausedUntilMs;
}

void FailureLimiter::Failed(const std::string& key) {
  MutexLock guard(lock_);
  const int64_t now = Now();
  std::optional<Entry> loaded = Load(key);
  if (!loaded) {
    if (storeKey_.empty() && entries_.size() >= kMaxKeys) DropOldest();
    if (!storeKey_.empty()) DropForgotten(now);
  }
  Entry entry = loaded.value_or(Entry{});
  ++entry.failures;
  entry.lastMs = now;
  const int32_t over = entry.failures - policy_.freeFailures;
  if (over > 0) {
    // With 3 free failures and a first pause of 1000 ms, the 4th failure pauses 1000, the 5th 2000
    // and the 6th 4000, until the ceiling. The cap of 20 bounds the shift however many failures
    // follow.
    const int32_t doublings = std::min(over - 1, 20);
    entry.pausedUntilMs = now + std::min(policy_.firstPauseMs << doublings, policy_.longestPauseMs);
  }
  Store(key, entry);
}

// The count goes along with the pause, so the key regains its full free allowance.
void FailureLimiter::Succeeded(const std::string& key) {
  MutexLock guard(lock_);
  if (storeKey_.empty() && entries_.find(key) == entries_.end()) return;
  Forget(key);
}

void FailureLimiter::Clear() {
  MutexLock guard(lock_);
  if (storeKey_.empty()) {
    entries_.clear();
  } else {
    platform::DeleteKey(storeKey_);
  }
}

void FailureLimiter::DropOldest() {
  const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const auto& a, const auto& b) { return a.second.lastMs < b.second.lastMs; });
  if (oldest != entries_.end()) entries_.erase(oldest);
}

// Keeps the shared store small: keys that have not failed for kForgetMs go,
// and beyond kMaxKeys the ones that failed longest ago.
void FailureLimiter::DropForgotten(int64_t now) {
  std::vector<platform::RegistryValue> values;
  if (!platform::ListValues(storeKey_, values).ok()) return;
  std::vector<std::pair<int64_t, std::string>> kept;
  for (const platform::RegistryValue& value : values) {
    long long failures = 0;
    long long paused = 0;
    long long last = 0;
    const auto* text = std::get_if<std::string>(&value.data);
    // A value that does not read as an entry is deleted too, so storeKey_ must hold nothing else.
    if (text == nullptr || std::sscanf(text->c_str(), "%lld %lld %lld", &failures, &paused, &last) != 3 || now - last >= kForgetMs) {
      platform::DeleteValue(storeKey_, value.name);
    } else {
      kept.emplace_back(last, value.name);
    }
  }
  if (kept.size() < kMaxKeys) return;
  std::sort(kept.begin(), kept.end());
  // Leaves one place free for the key Failed is about to store: were kMaxKeys 3 with 4 kept, the
  // two oldest go and the new key makes 3.
  for (size_t i = 0; i + kMaxKeys <= kept.size(); ++i) platform::DeleteValue(storeKey_, kept[i].second);
}

}  // namespace tuvo
