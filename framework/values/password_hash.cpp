/*
 * Turns a password into a storable hash, checks a password against such a hash, and recognises the
 * node name that marks a value as secret. Failures come back as an empty text or false.
 */
#include "framework/values/password_hash.h"

#include <crypt.h>

#include <memory>

namespace tuvo {
namespace {

constexpr std::string_view kPrefix = "$y$";

bool HasZero(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::string HashPassword(std::string_view password) {
  // crypt_rn reads a C string and would stop at a zero byte, ignoring the rest of the password.
  if (HasZero(password)) return {};
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes given the library draws the salt itself; cost 0 picks its default.
  if (crypt_gensalt_rn(kPrefix.data(), 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  const std::string text(password);
  const char* hash = crypt_rn(text.c_str(), salt, data.get(), sizeof *data);
  if (hash == nullptr || hash[0] == '*') return {};
  return hash;
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  if (!stored.starts_with(kPrefix) || HasZero(password) || HasZero(stored)) return false;
  auto data = std::make_unique<crypt_data>();
  const std::string text(password);
  const std::string setting(stored);
  // The stored text carries its own salt and cost, so it serves as the setting.
  const char* hash = crypt_rn(text.c_str(), setting.c_str(), data.get(), sizeof *data);
  if (hash == nullptr || hash[0] == '*') return false;
  const std::string_view computed(hash);
  if (computed.size() != stored.size()) return false;
  unsigned char difference = 0;
  // Differing bits pile up in `difference`, so the loop has no early exit.
  for (size_t i = 0; i < stored.size(); ++i) difference |= static_cast<unsigned char>(computed[i] ^ stored[i]);
  return difference == 0;
}

bool IsPasswordName(std::string_view name) {
  constexpr std::string_view kName = "password";
  if (name.size() != kName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace tuvo
