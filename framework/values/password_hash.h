#pragma once
// Stored passwords: a salted, slow hash (yescrypt) in place of the text, so
// a configuration file never holds an operator's password, and a check never
// needs the stored secret in the clear.
#include <string>
#include <string_view>

namespace tuvo {

// The hash text to store; empty when hashing fails.
std::string HashPassword(std::string_view password);
// True when `password` hashes to `stored`; compared in constant time.
// Anything that is not a hash made by HashPassword never matches.
bool VerifyPassword(std::string_view password, std::string_view stored);

// True for a node named "password" in any letter case: its value is a
// secret that dumps and remote readers never see.
bool IsPasswordName(std::string_view name);

}  // namespace tuvo
