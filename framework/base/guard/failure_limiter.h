#pragma once
// Slows down password guessing: after a few failed checks under one key (a
// peer address, a connection, a user name) further checks under that key
// are refused unchecked for a pause that doubles with every further
// failure, up to a ceiling. A success clears the key.
//
// A limiter either counts in its own memory or shares its counts with every
// other process of the installation through the settings store (one value
// per key under a store key), so that a guesser does not get the free tries
// of each service process anew. The store's read-modify-write is not
// atomic across processes: a lost update costs one failure, which can only
// let one more try through; keys never mix, so no update can hold back a
// key that did not fail.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class FailureLimiter {
 public:
  struct Policy {
    int32_t freeFailures;   // failures that hold nothing back; the next one pauses
    int64_t firstPauseMs;   // the first pause; each further failure doubles it
    int64_t longestPauseMs;
  };
  // Keys remembered in memory at most; the one that failed longest ago goes.
  static constexpr size_t kMaxKeys = 4096;
  // A shared key that has not failed for this long is forgotten.
  static constexpr int64_t kForgetMs = 3600 * 1000;

  // Counts in memory, on the framework's tick clock.
  explicit FailureLimiter(Policy policy);
  // Counts in the settings store below `storeKey`, on the wall clock
  // (the one clock all processes share).
  FailureLimiter(Policy policy, std::string storeKey);

  // False while the key is paused.
  bool Allowed(const std::string& key);
  void Failed(const std::string& key);
  void Succeeded(const std::string& key);
  // Forgets every key (tests).
  void Clear();

  const Policy& GetPolicy() const { return policy_; }

 private:
  struct Entry {
    int32_t failures = 0;
    int64_t pausedUntilMs = 0;
    int64_t lastMs = 0;
  };
  int64_t Now() const;
  std::optional<Entry> Load(const std::string& key) TUVO_REQUIRES(lock_);
  void Store(const std::string& key, const Entry& entry) TUVO_REQUIRES(lock_);
  void Forget(const std::string& key) TUVO_REQUIRES(lock_);
  void DropOldest() TUVO_REQUIRES(lock_);
  void DropForgotten(int64_t now) TUVO_REQUIRES(lock_);

  const Policy policy_;
  const std::string storeKey_;  // empty: in memory
  Mutex lock_;  // serialises this process's updates
  std::map<std::string, Entry> entries_ TUVO_GUARDED_BY(lock_);  // in memory only
};

}  // namespace tuvo
