/*
 * Hashes passwords through the system's crypt library and checks them against a stored value. The
 * prefix at the start of the stored value decides the path: with it, the password is hashed again
 * under the stored setting; without it, the two texts are compared directly. Both paths end in
 * ConstantTimeEqual.
 */
#include "framework/values/cipher/password_hash.h"

#include <crypt.h>

#include <algorithm>
#include <memory>

namespace tuvo {
namespace {

constexpr std::string_view kPrefix = "$y$";

bool HasZero(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Equal texts, in a time that depends on their lengths only, never on where
// they first differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  const size_t length = std::max(a.size(), b.size());
  // Starting at 1 for unequal lengths matters because the shorter text is read as if followed by
  // zeros, which could otherwise match real zero bytes.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < length; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    difference |= static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}

}  // namespace

std::string HashPassword(std::string_view password) {
  // crypt reads a C string, so a password with a zero byte would be hashed only up to that byte.
  if (HasZero(password)) return {};
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes passed in, the library draws the salt itself; count 0 selects its default
  // cost.
  if (crypt_gensalt_rn(kPrefix.data(), 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  const std::string text(password);
  const char* hash = crypt_rn(text.c_str(), salt, data.get(), sizeof *data);
  if (hash == nullptr || hash[0] == '*') return {};
  return hash;
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  if (!stored.starts_with(kPrefix)) return ConstantTimeEqual(password, stored);
  if (HasZero(password) || HasZero(stored)) return false;
  auto data = std::make_unique<crypt_data>();
  const std::string text(password);
  const std::string setting(stored);
  // The stored hash serves as the setting: crypt takes the salt and cost from its front, so the
  // right password reproduces the whole text.
  const char* hash = crypt_rn(text.c_str(), setting.c_str(), data.get(), sizeof *data);
  if (hash == nullptr || hash[0] == '*') return false;
  return ConstantTimeEqual(hash, stored);
}

bool IsPasswordHash(std::string_view stored) { return stored.starts_with(kPrefix); }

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
