/*
 * Keeps the claims in a map by session and the order of arrival in a vector beside it. Joining,
 * claiming and leaving change only these two; the owner moves in Check alone, which compares
 * Winner's result with the remembered owner and returns what is to be told and logged.
 */
#include "services/camera/exclusion_arbiter.h"

#include <algorithm>

namespace tuvo::camera {

void ExclusionArbiter::Add(int32_t session) {
  claims_.try_emplace(session);
  arrivals_.push_back(session);
}

bool ExclusionArbiter::Remove(int32_t session) {
  if (claims_.erase(session) == 0) return false;
  const auto first = std::find(arrivals_.begin(), arrivals_.end(), session);
  if (first != arrivals_.end()) arrivals_.erase(first);
  return true;
}

bool ExclusionArbiter::Claim(int32_t session, const ExclusionClaim& claim) {
  const auto found = claims_.find(session);
  if (found == claims_.end()) return false;
  found->second = claim;
  return true;
}

void ExclusionArbiter::Clear() {
  claims_.clear();
  arrivals_.clear();
}

// Only a strictly higher level replaces the best so far: with 4, 7 and 9 arriving in that order at
// levels 2, 5 and 5, session 7 wins.
int32_t ExclusionArbiter::Winner() const {
  int32_t winner = -1;
  int32_t best = 0;
  for (const int32_t session : arrivals_) {
    const auto found = claims_.find(session);
    if (found != claims_.end() && found->second.level > best) {
      best = found->second.level;
      winner = session;
    }
  }
  return winner;
}

ExclusionOutcome ExclusionArbiter::Check(int64_t nowMs) {
  ExclusionOutcome outcome;
  if (multi_) return outcome;
  const int32_t winner = Winner();
  if (winner != owner_) {
    if (owner_ != -1) {
      if (Has(owner_)) outcome.busyTo = owner_;
      // Uses the remembered id and name, since the owner's claim may already be gone.
      if (sendEvents_) outcome.entries.push_back({false, ownerId_, ownerName_});
    }
    int32_t id = -1;
    std::string name;
    if (winner != -1) {
      if (Has(winner)) outcome.allowTo = winner;
      const auto found = claims_.find(winner);
      id = found != claims_.end() ? found->second.id : 0;
      name = found != claims_.end() ? found->second.name : "";
      if (sendEvents_) {
        outcome.entries.push_back({true, id, name});
        lastOnMs_ = nowMs;
      }
    }
    owner_ = winner;
    ownerId_ = id;
    ownerName_ = name;
  } else if (owner_ != -1 && sendEvents_ &&
             static_cast<uint64_t>(nowMs - lastOnMs_) > static_cast<uint64_t>(kOnRepeatMs)) {
    // Due only past 15000 ms: after an ON at tick 0, a check at 15000 adds nothing and one at
    // 20000 does.
    outcome.entries.push_back({true, ownerId_, ownerName_});
    lastOnMs_ = nowMs;
  }
  return outcome;
}

}  // namespace tuvo::camera
