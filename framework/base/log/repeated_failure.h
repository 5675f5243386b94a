#pragma once
// One kind of failure that repeats while a peer is away (a service that is
// not running, a name the service list lacks): the first failure of a burst
// is written at once; the repeats are only counted, and their number is
// written when the burst ends (the next success) or, while it lasts, at most
// every kSummaryMs. A log that said the same thing every second said
// nothing more than this.
//
// Not locked itself: its owner keeps it under its own lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class RepeatedFailure {
 public:
  static constexpr int64_t kSummaryMs = 600000;

  enum class Record {
    kNone,     // counted only
    kFirst,    // the first of a burst: write it as ever
    kSummary,  // write the number of repeats (in `repeats`) since the last record
  };

  // A failure at `nowMs` (tick time).
  Record Failed(int64_t nowMs, uint64_t& repeats) {
    if (!open_) {
      open_ = true;
      repeats_ = 0;
      lastRecordMs_ = nowMs;
      return Record::kFirst;
    }
    ++repeats_;
    if (nowMs - lastRecordMs_ < kSummaryMs) return Record::kNone;
    repeats = repeats_;
    repeats_ = 0;
    lastRecordMs_ = nowMs;
    return Record::kSummary;
  }

  // A success: the burst (if any) ends; the repeats not yet written (0: none).
  uint64_t Succeeded() {
    const uint64_t left = open_ ? repeats_ : 0;
    open_ = false;
    repeats_ = 0;
    return left;
  }

  bool InBurst() const { return open_; }

 private:
  bool open_ = false;
  uint64_t repeats_ = 0;
  int64_t lastRecordMs_ = 0;
};

// The repeated failures of a process by key (an operation and its target
// service), for clients that make a new session for every attempt as well
// as for long-lived ones. Locked itself.
class RepeatedFailures {
 public:
  static constexpr std::size_t kMostKeys = 256;

  static RepeatedFailures& OfProcess() {
    static RepeatedFailures table;
    return table;
  }

  // As RepeatedFailure::Failed; beyond kMostKeys keys every failure is kFirst.
  RepeatedFailure::Record Failed(const std::string& key, int64_t nowMs, uint64_t& repeats) {
    MutexLock lock(mutex_);
    auto it = failures_.find(key);
    if (it == failures_.end()) {
      if (failures_.size() >= kMostKeys) return RepeatedFailure::Record::kFirst;
      it = failures_.emplace(key, RepeatedFailure()).first;
    }
    return it->second.Failed(nowMs, repeats);
  }

  // As RepeatedFailure::Succeeded; the key is forgotten.
  uint64_t Succeeded(const std::string& key) {
    MutexLock lock(mutex_);
    auto it = failures_.find(key);
    if (it == failures_.end()) return 0;
    const uint64_t left = it->second.Succeeded();
    failures_.erase(it);
    return left;
  }

 private:
  Mutex mutex_;
  std::map<std::string, RepeatedFailure> failures_;
};

}  // namespace tuvo
