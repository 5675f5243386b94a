#pragma once
// Repeated records of one peer, logged once per burst. A client that sends
// thousands of bad requests a second would otherwise write a record for each
// (a megabyte of log a second) and bury everything else. The first record of
// a burst is written at once; its repeats are counted, and their number is
// written as "<message> repeated N times" at most once every kSummaryMs
// while the burst lasts and once more after it ended (kSummaryMs without a
// repeat). Summaries of ended bursts are written by the next record of any
// peer or by Flush, which a periodic thread calls.
//
// Every logger feeds it the records written inside a LogPeerScope
// (log_peer_scope.h); code that knows its peer without a scope calls Failed.
//
// Process-wide and locked itself; records are written through the logger
// the caller passes, outside the lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class FailureBursts {
 public:
  static constexpr int64_t kSummaryMs = 10000;
  // Bursts tracked at once; failures beyond them share one burst per level
  // and tag, counted as kOtherFailures of kOtherPeers.
  static constexpr size_t kMostKeys = 1024;
  // Kinds of record tracked per peer (a record's texts may carry what the
  // client sent); further kinds of that peer share one burst. All local
  // clients are one peer (the loopback address), so the bound leaves room
  // for the different records of a busy installation.
  static constexpr size_t kMostKindsPerPeer = 64;
  static constexpr const char* kOtherFailures = "other failures";
  static constexpr const char* kOtherPeers = "(other peers)";

  static FailureBursts& OfProcess();

  // One failure of `peer`. Failures are the same kind when level, tag,
  // subject and message are equal; `number` (when given) is written with the
  // first record of a burst only.
  void Failed(BaseLog& log, int32_t level, int32_t tag, const std::string& peer, const std::string& subject,
              const std::string& message, std::optional<int32_t> number = std::nullopt);
  // Counts one record of `peer` as Failed does and writes the summaries that
  // are due; true when the record itself is to be written now (the first of
  // its burst), which is then the caller's to write.
  bool Admit(BaseLog& log, int32_t level, int32_t tag, const std::string& peer, const std::string& subject,
             const std::string& message);
  // Writes the summaries that are due and forgets ended bursts.
  void Flush(BaseLog& log);
  // Writes every count not yet written, ended or not, and forgets every
  // burst (the program's end: no repeat goes uncounted).
  void FlushAll(BaseLog& log);
  // For tests: forgets every burst without writing.
  void Clear();

 private:
  struct Burst {
    std::string peer;
    int32_t level = 0;
    int32_t tag = 0;
    std::string subject;  // as its summaries show it
    std::string message;
    uint64_t repeats = 0;     // counted since the last record
    int64_t lastRecordMs = 0;
    int64_t lastFailureMs = 0;
  };
  struct Summary {
    int32_t level;
    int32_t tag;
    std::string subject;
    std::string message;
  };
  // Moves the due summaries into `out` and drops ended bursts.
  void Sweep(int64_t nowMs, std::vector<Summary>& out) TUVO_REQUIRES(mutex_);
  // The summary of the repeats counted since the burst's last record; the
  // count starts again.
  static Summary TakeSummary(Burst& burst, int64_t nowMs);
  static void Write(BaseLog& log, const std::vector<Summary>& summaries);

  Mutex mutex_;
  std::map<std::string, Burst> bursts_ TUVO_GUARDED_BY(mutex_);
  std::map<std::string, size_t> kinds_ TUVO_GUARDED_BY(mutex_);  // bursts per peer
  int64_t lastSweepMs_ TUVO_GUARDED_BY(mutex_) = 0;
};

}  // namespace tuvo
