/*
 * Checks a peer's login against the stored system password and slows down peers that keep failing.
 * VerifyLogin reads the hash, asks MayTry whether the peer is held back, and compares only then,
 * reporting the outcome to Failed or Succeeded. The failure records sit in one process-wide map
 * behind one mutex that is not recursive, so the FailedTries methods, which lock it themselves,
 * must not be called with it held.
 */
#include "framework/session/server/property_access.h"

#include <arpa/inet.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "framework/base/time/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/values/cipher/password_hash.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

struct PeerRecord {
  int32_t failures = 0;
  int64_t heldUntilMs = 0;
  int64_t lastFailureMs = 0;
};

std::mutex& TriesMutex() {
  static std::mutex mutex;
  return mutex;
}
// guarded by TriesMutex()
std::map<std::string, PeerRecord>& Tries() {
  static std::map<std::string, PeerRecord> tries;
  return tries;
}

// Drops the peer that failed longest ago (with the lock held).
void ForgetOldest(std::map<std::string, PeerRecord>& tries) {
  auto oldest = std::min_element(tries.begin(), tries.end(), [](const auto& a, const auto& b) {
    return a.second.lastFailureMs < b.second.lastFailureMs;
  });
  if (oldest != tries.end()) tries.erase(oldest);
}

}  // namespace

bool IsLoopbackAddress(std::string_view address) {
  const std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // Bytes 12 to 15 of a mapped address hold the IPv4 address, so byte 12 is its first octet.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::string SystemPasswordHash() {
  std::string stored;
  if (!platform::GetString(InstallationSettingsKey(), kSystemPasswordSetting, stored).ok()) return {};
  return stored;
}

LoginResult VerifyLogin(const std::string& peer, std::string_view password) {
  const std::string stored = SystemPasswordHash();
  if (stored.empty()) return LoginResult::kRefused;  // nothing to log in to
  // An attempt during the hold is not counted, so it does not lengthen the hold.
  if (!FailedTries::MayTry(peer)) return LoginResult::kHeldBack;
  if (VerifyPassword(password, stored)) {
    FailedTries::Succeeded(peer);
    return LoginResult::kVerified;
  }
  FailedTries::Failed(peer);
  return LoginResult::kRefused;
}

bool FailedTries::MayTry(const std::string& peer) {
  std::lock_guard lock(TriesMutex());
  const auto it = Tries().find(peer);
  return it == Tries().end() || Clock::TickMs() >= it->second.heldUntilMs;
}

void FailedTries::Failed(const std::string& peer) {
  std::lock_guard lock(TriesMutex());
  auto& tries = Tries();
  // Room is made only for a peer not yet in the map, and before the insert, so the map stays
  // within kMaxPeers.
  if (tries.find(peer) == tries.end() && tries.size() >= kMaxPeers) ForgetOldest(tries);
  PeerRecord& record = tries[peer];
  const int64_t now = Clock::TickMs();
  ++record.failures;
  record.lastFailureMs = now;
  const int32_t over = record.failures - kFreeFailures;
  if (over > 0) {
    // The sixth failure (over = 1) holds for 1000 ms, the seventh for 2000, the eleventh for
    // 32000; from the twelfth on it is 60000. The test for over > 6 also keeps the shift small
    // however high the count climbs.
    const int64_t hold = over > 6 ? kMaxHoldMs : std::min(kMaxHoldMs, kFirstHoldMs << (over - 1));
    record.heldUntilMs = now + hold;
  }
}

void FailedTries::Succeeded(const std::string& peer) {
  std::lock_guard lock(TriesMutex());
  Tries().erase(peer);
}

void FailedTries::Clear() {
  std::lock_guard lock(TriesMutex());
  Tries().clear();
}

}  // namespace tuvo
