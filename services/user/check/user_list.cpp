/*
 * Checks a name and password against the children of "/userList" and turns passwords stored as
 * text into hashes in place. Each function walks the list in order and reads its fields through
 * one helper, which gives an empty view for a missing field, so missing and empty are treated
 * alike. The prefix of the stored password alone tells a hash from text. Nothing is kept between
 * calls; the tree belongs to the caller.
 */
#include "services/user/check/user_list.h"

#include "framework/values/cipher/password_hash.h"

namespace tuvo::user {
namespace {

constexpr const char* kUserList = "/userList";
// Counted in bytes, not characters.
constexpr size_t kMaxLoggedName = 64;

bool IsHash(std::string_view stored) { return stored.starts_with("$y$"); }

// The view does not own its text: it must be used before the entry in the tree is changed.
std::string_view Text(const UtilValues& tree, int32_t parent, const char* key) {
  const int32_t id = tree.GetId(parent, PathText(key));
  if (id < 0) return {};
  bool ok = true;
  const char* text = tree.GetStringPtr(id, ok);
  return ok && text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

bool CheckUser(const UtilValues& tree, std::string_view name, std::string_view password) {
  // Without this, an entry that lacks a name would read as empty and match an empty name.
  if (name.empty() || password.empty()) return false;
  const int32_t list = tree.GetId(PathText(kUserList));
  if (list < 0) return false;
  for (int32_t entry = tree.GetChildId(list, 0); entry >= 0; entry = tree.GetNextChildId(entry)) {
    // A matching name with a wrong password does not end the search either, since a later entry
    // may carry the same name.
    if (Text(tree, entry, "name") != name) continue;
    const std::string_view stored = Text(tree, entry, "password");
    if (!stored.empty() && VerifyPassword(password, stored)) return true;
  }
  return false;
}

// A failure ends the walk at once: if the first entry was hashed and the second fails, the result
// is -1 and the first keeps its hash.
int32_t HashTextPasswords(UtilValues& tree) {
  const int32_t list = tree.GetId(PathText(kUserList));
  if (list < 0) return 0;
  int32_t hashed = 0;
  for (int32_t entry = tree.GetChildId(list, 0); entry >= 0; entry = tree.GetNextChildId(entry)) {
    const int32_t id = tree.GetId(entry, PathText("password"));
    const std::string_view stored = Text(tree, entry, "password");
    if (id < 0 || stored.empty() || IsHash(stored)) continue;
    const std::string hash = HashPassword(stored);
    if (hash.empty() || !tree.SetString(id, PathText(hash))) return -1;
    ++hashed;
  }
  return hashed;
}

bool HasTextPasswords(const UtilValues& tree) {
  const int32_t list = tree.GetId(PathText(kUserList));
  if (list < 0) return false;
  for (int32_t entry = tree.GetChildId(list, 0); entry >= 0; entry = tree.GetNextChildId(entry)) {
    const std::string_view stored = Text(tree, entry, "password");
    if (!stored.empty() && !IsHash(stored)) return true;
  }
  return false;
}

std::string LogSafeName(std::string_view name) {
  std::string safe;
  for (const char c : name) {
    // Where char is signed, a UTF-8 byte such as 0xE7 would be negative and fall below 0x20, so
    // the comparison needs the unsigned value.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    safe += c;
  }
  if (safe.size() > kMaxLoggedName) {
    // The size is above the limit here, so the byte at the cut exists. While it is a continuation
    // byte (10xxxxxx), the cut steps back to the character's first byte.
    size_t cut = kMaxLoggedName;
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
  }
  return safe;
}

}  // namespace tuvo::user
