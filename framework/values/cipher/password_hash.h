#pragma once
// The one password rule of the system: a password is stored as a salted,
// slow hash (yescrypt) in place of the text, so a configuration file never
// holds an operator's password, and a check never needs the stored secret in
// the clear. The values tree and the property client both store and check
// through here, so a password set through one is checked by the other.
#include <string>
#include <string_view>

namespace tuvo {

// The hash text to store; empty when hashing fails.
std::string HashPassword(std::string_view password);
// True when `password` matches `stored`, compared in constant time: a hash
// made by HashPassword is checked by hashing; any other stored value is a
// password kept as text by an older file, and is compared as text.
bool VerifyPassword(std::string_view password, std::string_view stored);

// True when `stored` is a hash made by HashPassword (not a password text).
bool IsPasswordHash(std::string_view stored);

// True for a node named "password" in any letter case: its value is a
// secret that dumps and remote readers never see.
bool IsPasswordName(std::string_view name);

}  // namespace tuvo
