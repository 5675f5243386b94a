/*
 * Reads the stored hash of the system password, checks a login against it and reports every
 * compared attempt to one limiter, which also decides whether a peer may try at all.
 */
#include "framework/service/sessions/property_access.h"

#include "framework/base/object/program_identity.h"
#include "framework/values/cipher/password_hash.h"
#include "platform/registry/registry.h"

namespace tuvo {

std::string SystemPasswordHash() {
  std::string stored;
  if (!platform::GetString(InstallationSettingsKey(), kSystemPasswordSetting, stored).ok()) return {};
  return stored;
}

LoginResult VerifyLogin(const std::string& peer, std::string_view password) {
  const std::string stored = SystemPasswordHash();
  if (stored.empty()) return LoginResult::kRefused;  // nothing to log in to
  // Asked before the comparison: an attempt during a hold reaches neither Failed nor Succeeded and
  // comes back as kHeldBack.
  if (!LoginHoldBack().Allowed(peer)) return LoginResult::kHeldBack;
  if (VerifyPassword(password, stored)) {
    LoginHoldBack().Succeeded(peer);
    return LoginResult::kVerified;
  }
  LoginHoldBack().Failed(peer);
  return LoginResult::kRefused;
}

FailureLimiter& LoginHoldBack() {
  static FailureLimiter limiter(kLoginHoldBack, InstallationSettingsKey() + "\\" + kLoginHoldBackKey);
  return limiter;
}

}  // namespace tuvo
