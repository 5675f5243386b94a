#pragma once
// The operators of "/userList": each child holds `name` and `password`, the
// password as a salted slow hash (a text found in a file is hashed at start
// and saved back).
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/values/tree/util_values.h"

namespace tuvo::user {

// True when an entry has exactly this name and its password checks; entries
// are tried in order, so two entries of one name accept either password.
// Empty names and passwords never match.
bool CheckUser(const UtilValues& tree, std::string_view name, std::string_view password);

// Hashes every password of "/userList" that is still text; the number of
// passwords hashed, -1 when hashing failed (the tree is then unchanged for
// that entry).
int32_t HashTextPasswords(UtilValues& tree);

// Whether any password of "/userList" is still text.
bool HasTextPasswords(const UtilValues& tree);

// A user name as it may appear in a log record: control bytes removed, at
// most 64 bytes (never cutting a UTF-8 character).
std::string LogSafeName(std::string_view name);

}  // namespace tuvo::user
