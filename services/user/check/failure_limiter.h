#pragma once
// Slows down password guessing: after a few failed checks under one key (a
// connection, a user name) further checks under that key are refused
// unchecked for a while that doubles with every failure, up to a ceiling.
// A success clears the key. Time is the framework clock's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <mutex>

namespace tuvo::user {

class FailureLimiter {
 public:
  static constexpr int32_t kFreeFailures = 3;
  static constexpr int64_t kFirstPauseMs = 1000;
  static constexpr int64_t kLongestPauseMs = 30000;
  static constexpr size_t kMaxKeys = 4096;

  // `firstPauseMs` only lengthens the pauses (kept within kFirstPauseMs ..
  // kLongestPauseMs): a setting can never make guessing faster.
  explicit FailureLimiter(int64_t firstPauseMs = kFirstPauseMs)
      : firstPauseMs_(std::clamp(firstPauseMs, kFirstPauseMs, kLongestPauseMs)) {}

  // False while the key is paused.
  bool Allowed(const std::string& key);
  void Failed(const std::string& key);
  void Succeeded(const std::string& key);

 private:
  struct Entry {
    int32_t failures = 0;
    int64_t pausedUntilMs = 0;
    int64_t lastMs = 0;
  };
  void DropOldest();

  const int64_t firstPauseMs_;
  std::mutex lock_;
  std::map<std::string, Entry> entries_;  // guarded by lock_
};

}  // namespace tuvo::user
