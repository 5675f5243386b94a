#pragma once
// Operator and system passwords reach the working database only as the
// services store them: a salted hash. A password typed in a dialog is
// hashed at once; a stored hash (or no password) stays as it is.
#include <string>

#include "framework/values/cipher/password_hash.h"

namespace tuvo::setup {

inline std::string StoredPassword(const std::string& password) {
  return password.empty() || IsPasswordHash(password) ? password : HashPassword(password);
}

}  // namespace tuvo::setup
