#pragma once
// Who may change a service's configuration or test a secret through the
// interface "property". Reads are open to everyone; writes (SET, ADD,
// DELETE, CHANGE, SAVE) and password checks need a session whose START
// carried the system password. With no system password configured only
// clients on the same machine (loopback) may write. Failed logins and
// failed password checks hold a peer back, longer with every further
// failure, so that secrets cannot be guessed at network speed; a FIND that
// compares a password counts like a password check.
#include <cstdint>
#include <string>
#include <string_view>

namespace tuvo {

// Name of the setting (under the installation's settings key, a string)
// that holds the system password as a salted hash made by HashPassword.
inline constexpr const char* kSystemPasswordSetting = "systemPassword";

// True for 127.0.0.0/8, ::1 and IPv4-mapped 127.x addresses.
bool IsLoopbackAddress(std::string_view address);

// Name of the setting (under the installation's settings key, a string)
// naming the installation's own IPv4 networks, "198.18.0.0/24;198.18.1.5/32".
inline constexpr const char* kInstallationNetworksSetting = "installationNetworks";
// True for loopback and for addresses (IPv4 or IPv4-mapped) inside one of
// the installation's networks: the peers of its own services.
bool IsInstallationPeer(std::string_view address);

// The stored hash of the system password; empty when none is configured.
std::string SystemPasswordHash();

// Outcome of a login given with START.
enum class LoginResult { kNone, kVerified, kRefused, kHeldBack };
// Checks `password` against the system password for `peer`, counting a
// failure (or clearing the peer's count on success).
LoginResult VerifyLogin(const std::string& peer, std::string_view password);

// Per-peer failure counting, process-wide. A peer may fail kFreeFailures
// times; after that each failure holds it back for a delay that doubles
// from kFirstHoldMs up to kMaxHoldMs, during which its logins and checks
// are refused without being compared.
class FailedTries {
 public:
  static constexpr int32_t kFreeFailures = 5;
  static constexpr int64_t kFirstHoldMs = 1000;
  static constexpr int64_t kMaxHoldMs = 60000;
  // Peers remembered at most; the oldest entries go first.
  static constexpr size_t kMaxPeers = 4096;

  // False while `peer` is held back.
  static bool MayTry(const std::string& peer);
  static void Failed(const std::string& peer);
  static void Succeeded(const std::string& peer);
  // For tests: forgets every peer.
  static void Clear();
};

}  // namespace tuvo
