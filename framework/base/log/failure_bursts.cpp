#include "framework/base/log/failure_bursts.h"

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

void FailureBursts::Failed(BaseLog& log, int32_t level, int32_t tag, const std::string& peer,
                           const std::string& subject, const std::string& message, std::optional<int32_t> number) {
  std::vector<Summary> summaries;
  bool first = false;
  {
    MutexLock lock(mutex_);
    const int64_t now = Clock::TickMs();
    if (now - lastSweepMs_ >= kSummaryMs) Sweep(now, summaries);
    std::string key = KeyOf(peer, level, tag, subject, message);
    auto it = bursts_.find(key);
    Burst fresh{peer, level, tag, subject, message, 0, now, now};
    if (it == bursts_.end()) {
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
        summaries.push_back(Summary{level, tag, burst.subject,
                                    burst.message + " repeated " + std::to_string(burst.repeats) + " times"});
        burst.repeats = 0;
        burst.lastRecordMs = now;
      }
    }
  }
  Write(log, summaries);
  if (!first) return;
  if (number) {
    log.Write(level, tag, BaseString(subject), BaseString(message), *number);
  } else {
    log.Write(level, tag, BaseString(subject), BaseString(message));
  }
}

void FailureBursts::Flush(BaseLog& log) {
  std::vector<Summary> summaries;
  {
    MutexLock lock(mutex_);
    Sweep(Clock::TickMs(), summaries);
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
    const bool ended = nowMs - burst.lastFailureMs >= kSummaryMs;
    if (burst.repeats > 0 && (ended || nowMs - burst.lastRecordMs >= kSummaryMs)) {
      out.push_back(Summary{burst.level, burst.tag, burst.subject,
                            burst.message + " repeated " + std::to_string(burst.repeats) + " times"});
      burst.repeats = 0;
      burst.lastRecordMs = nowMs;
    }
    if (!ended) {
      ++it;
      continue;
    }
    const auto kinds = kinds_.find(burst.peer);
    if (kinds != kinds_.end() && --kinds->second == 0) kinds_.erase(kinds);
    it = bursts_.erase(it);
  }
}

void FailureBursts::Write(BaseLog& log, const std::vector<Summary>& summaries) {
  for (const Summary& summary : summaries) {
    log.Write(summary.level, summary.tag, BaseString(summary.subject), BaseString(summary.message));
  }
}

}  // namespace tuvo
