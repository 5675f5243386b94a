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

#include "framework/base/guard/failure_limiter.h"
#include "framework/session/server/installation_peer.h"

namespace tuvo {

// Name of the setting (under the installation's settings key, a string)
// that holds the system password as a salted hash made by HashPassword.
inline constexpr const char* kSystemPasswordSetting = "systemPassword";

// The stored hash of the system password; empty when none is configured.
std::string SystemPasswordHash();

// Outcome of a login given with START.
enum class LoginResult { kNone, kVerified, kRefused, kHeldBack };
// Checks `password` against the system password for `peer`, counting a
// failure (or clearing the peer's count on success).
LoginResult VerifyLogin(const std::string& peer, std::string_view password);

// The hold-back of logins and secret checks, per peer address: a peer may
// fail freeFailures times; after that each failure holds it back for a pause
// that doubles from the first up to the longest, during which its logins and
// checks are refused without being compared. The counts are shared by every
// process of the installation (under kLoginHoldBackKey of the settings
// store), so each service does not grant its own free tries.
inline constexpr FailureLimiter::Policy kLoginHoldBack{5, 1000, 60000};
// Below the installation's settings key; one value per peer address.
inline constexpr const char* kLoginHoldBackKey = "loginHoldBack";
FailureLimiter& LoginHoldBack();

}  // namespace tuvo
