/*
 * Limits log output when the same failure recurs: the first is let through, later ones are
 * counted, and the count appears as a summary record. Admit finds or opens the burst for a key and
 * tells the caller whether to write; Failed does both steps itself. Sweep closes bursts that have
 * gone quiet and is run by Admit at intervals and by Flush. Summaries are collected under mutex_
 * but written after its release, so log output does not hold up other threads.
 */
#include "framework/base/log/failure_bursts.h"

#include "framework/base/log/log_peer_scope.h"
#include "platform/clock/clock.h"

namespace tuvo {
namespace {

std::string KeyOf(const std::string& peer, int32_t level, int32_t tag, const std::string& subject,
                  const std::string& message) {
  return peer + '\n' + std::to_string(level) + '\n' + std::to_string(tag) + '\n' + subject + '\n' + message;
}

}  // namespace

// Never destroyed: periodic threads (a server's idle check) flush it until
// the process is gone, after the static objects' destructors have run.
FailureBursts& FailureBursts::OfProcess() {
  static FailureBursts* const bursts = new FailureBursts;
  return *bursts;
}

// The admitted record is written under an empty peer; otherwise the logger's own check could find
// the burst just opened and swallow this first record.
void FailureBursts::Failed(BaseLog& log, int32_t level, int32_t tag, const std::string& peer,
                           const std::string& subject, const std::string& message, std::optional<int32_t> number) {
  if (!Admit(log, level, tag, peer, subject, message)) return;
  const LogPeerScope counted("");  // counted already
  if (number) {
    log.Write(level, tag, BaseString(subject), BaseString(message), *number);
  } else {
    log.Write(level, tag, BaseString(subject), BaseString(message));
  }
}

bool FailureBursts::Admit(BaseLog& log, int32_t level, int32_t tag, const std::string& peer,
                          const std::string& subject, const std::string& message) {
  std::vector<Summary> summaries;
  bool first = false;
  {
    MutexLock lock(mutex_);
    const int64_t now = Clock::TickMs();
    // Sweeping comes before the lookup because it may erase the very burst this key names; a
    // failure after a long enough quiet period then counts as a first one again.
    if (now - lastSweepMs_ >= kSummaryMs) Sweep(now, summaries);
    std::string key = KeyOf(peer, level, tag, subject, message);
    auto it = bursts_.find(key);
    Burst fresh{peer, level, tag, subject, message, 0, now, now};
    if (it == bursts_.end()) {
      // At a limit, new kinds share one burst per level and tag. The record that opens it is still
      // written with its own text; later ones are only counted there.
      if (bursts_.size() >= kMostKeys) {
        fresh = Burst{kOtherPeers, level, tag, kOtherPeers, kOtherFailures, 0, now, now};
      } else if (kinds_[peer] >= kMostKindsPerPeer) {
        fresh = Burst{peer, level, tag, peer, kOtherFailures, 0, now, now};
      }
      key = KeyOf(fresh.peer, level, tag, fresh.subject, fresh.message);
      it = bursts_.find(key);
    }
    if (it == bursts_.end()) {
      ++kinds_[fresh.peer];
      bursts_.emplace(key, std::move(fresh));
      first = true;
    } else {
      Burst& burst = it->second;
      ++burst.repeats;
      burst.lastFailureMs = now;
      if (now - burst.lastRecordMs >= kSummaryMs) {
        summaries.push_back(TakeSummary(burst, now));
      }
    }
  }
  Write(log, summaries);
  return first;
}

void FailureBursts::Flush(BaseLog& log) {
  std::vector<Summary> summaries;
  {
    MutexLock lock(mutex_);
    Sweep(Clock::TickMs(), summaries);
  }
  Write(log, summaries);
}

void FailureBursts::FlushAll(BaseLog& log) {
  std::vector<Summary> summaries;
  {
    MutexLock lock(mutex_);
    for (auto& [key, burst] : bursts_) {
      if (burst.repeats > 0) summaries.push_back(TakeSummary(burst, 0));
    }
    bursts_.clear();
    kinds_.clear();
  }
  Write(log, summaries);
}

void FailureBursts::Clear() {
  MutexLock lock(mutex_);
  bursts_.clear();
  kinds_.clear();
  lastSweepMs_ = 0;
}

void FailureBursts::Sweep(int64_t nowMs, std::vector<Summary>& out) {
  lastSweepMs_ = nowMs;
  for (auto it = bursts_.begin(); it != bursts_.end();) {
    Burst& burst = it->second;
    // A burst ends once its last failure is kSummaryMs old. One that is still failing stays in the
    // map and gets a summary when its last record is that old.
    const bool ended = nowMs - burst.lastFailureMs >= kSummaryMs;
    if (burst.repeats > 0 && (ended || nowMs - burst.lastRecordMs >= kSummaryMs)) {
      out.push_back(TakeSummary(burst, nowMs));
    }
    if (!ended) {
      ++it;
      continue;
    }
    const auto kinds = kinds_.find(burst.peer);
    // Keeps the peer's count equal to its bursts in the map, so an ended burst makes room under
    // the per-peer limit.
    if (kinds != kinds_.end() && --kinds->second == 0) kinds_.erase(kinds);
    it = bursts_.erase(it);
  }
}

FailureBursts::Summary FailureBursts::TakeSummary(Burst& burst, int64_t nowMs) {
  // Three repeats of "x" give "x repeated 3 times"; the failure that opened the burst is not in
  // the count.
  Summary summary{burst.level, burst.tag, burst.subject,
                  burst.message + " repeated " + std::to_string(burst.repeats) + " times"};
  burst.repeats = 0;
  burst.lastRecordMs = nowMs;
  return summary;
}

void FailureBursts::Write(BaseLog& log, const std::vector<Summary>& summaries) {
  if (summaries.empty()) return;
  const LogPeerScope summary("");  // a summary is never counted itself
  for (const Summary& summary : summaries) {
    log.Write(summary.level, summary.tag, BaseString(summary.subject), BaseString(summary.message));
  }
}

}  // namespace tuvo
