#pragma once
// Who may steer one camera: the sessions of its arbitration in the order
// they arrived, each with the level, operator id and name it claimed. A
// check names the owner (the highest level above 0, the earliest among
// equals) and says whom to tell and which event-log entries are due. Not
// locked: its object holds the lock.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tuvo::camera {

struct ExclusionClaim {
  int32_t level = 0;
  int32_t id = 0;
  bool observe = false;
  std::string name;
};

// An operator's event-log entry: control passed to ("ON") or from ("OFF").
struct ExclusionEntry {
  bool on = false;
  int32_t id = 0;
  std::string name;
};

struct ExclusionOutcome {
  int32_t busyTo = -1;   // the session that lost control, when still there
  int32_t allowTo = -1;  // the session that gained it
  std::vector<ExclusionEntry> entries;  // OFF before ON
};

class ExclusionArbiter {
 public:
  // An ON entry is written again while the same operator keeps control.
  static constexpr int64_t kOnRepeatMs = 15000;

  ExclusionArbiter(bool multi, bool sendEvents) : multi_(multi), sendEvents_(sendEvents) {}

  // A session joins (level 0 until it claims); joining twice keeps its claim.
  void Add(int32_t session);
  // False when the session is not there.
  bool Remove(int32_t session);
  bool Has(int32_t session) const { return claims_.count(session) != 0; }
  // False when the session is not there.
  bool Claim(int32_t session, const ExclusionClaim& claim);
  // Every session leaves; the owner is kept until the next check.
  void Clear();

  // "allow" when the session may steer now.
  bool IsAllowed(int32_t session) const { return multi_ || (session >= 0 && session == owner_); }
  int32_t Owner() const { return owner_; }
  // Decides the owner at tick `nowMs` (monotonic milliseconds).
  ExclusionOutcome Check(int64_t nowMs);

 private:
  int32_t Winner() const;

  const bool multi_;
  const bool sendEvents_;
  std::map<int32_t, ExclusionClaim> claims_;
  std::vector<int32_t> arrivals_;
  int32_t owner_ = -1;
  int32_t ownerId_ = -1;
  std::string ownerName_;
  int64_t lastOnMs_ = 0;
};

}  // namespace tuvo::camera
