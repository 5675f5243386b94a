/*
 * Resolves a path to a node id and reads that node as text, 32-bit number or bool. A negative id
 * stands for an absent node, so a failed lookup passes through TextAt and LongAt and comes out as
 * nullopt. A negative `entry` makes the path readers start at the root, while OwnLong takes it as
 * absent.
 */
#include "services/camera/registry_values.h"

#include <cerrno>
#include <cstdlib>

namespace tuvo::camera {
namespace {

int32_t IdOf(const UtilValues& tree, int32_t entry, const char* path) {
  return entry < 0 ? tree.GetId(PathText(path)) : tree.GetId(entry, PathText(path));
}

std::optional<int32_t> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtoll signals overflow through errno and does not clear it on success, so an old error would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be used up: "12a" and "12 " fail, while " 12" and "+12" pass. "2147483648"
  // is one too large.
  if (errno != 0 || end == nullptr || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<std::string> TextAt(const UtilValues& tree, int32_t id) {
  if (id < 0) return std::nullopt;
  bool ok = true;
  const char* text = tree.GetStringPtr(id, ok);
  if (ok && text != nullptr) return std::string(text);
  // The failed text read may have cleared `ok`. A long node holding 3 then reads as "3".
  ok = true;
  const int32_t number = tree.GetLong(id, ok);
  if (ok) return std::to_string(number);
  return std::nullopt;
}

int32_t TypeAt(const UtilValues& tree, int32_t id) { return id < 0 ? kTypeError : tree.GetValue(id).GetType(); }

std::optional<int32_t> LongAt(const UtilValues& tree, int32_t id) {
  const int32_t type = TypeAt(tree, id);
  if (type == kTypeLong) {
    bool ok = true;
    const int32_t number = tree.GetLong(id, ok);
    return ok ? std::optional<int32_t>(number) : std::nullopt;
  }
  // Other types, a bool among them, do not count as numbers.
  if (type != kTypeString) return std::nullopt;
  const std::optional<std::string> text = TextAt(tree, id);
  return text ? Number(*text) : std::nullopt;
}

}  // namespace

std::optional<std::string> ReadText(const UtilValues& tree, int32_t entry, const char* path) {
  return TextAt(tree, IdOf(tree, entry, path));
}

std::string TextOr(const UtilValues& tree, int32_t entry, const char* path) {
  return ReadText(tree, entry, path).value_or("");
}

std::optional<int32_t> ReadLong(const UtilValues& tree, int32_t entry, const char* path) {
  return LongAt(tree, IdOf(tree, entry, path));
}

std::optional<bool> ReadBool(const UtilValues& tree, int32_t entry, const char* path) {
  const int32_t id = IdOf(tree, entry, path);
  if (id < 0) return std::nullopt;
  const int32_t type = TypeAt(tree, id);
  if (type != kTypeBool && type != kTypeLong && type != kTypeString) return std::nullopt;
  bool ok = true;
  const bool value = tree.GetBool(id, ok);
  return ok ? std::optional<bool>(value) : std::nullopt;
}

std::optional<int32_t> OwnLong(const UtilValues& tree, int32_t entry) {
  // A saved entry may come back with its number as text.
  return LongAt(tree, entry);
}

int32_t FindEntry(const UtilValues& tree, const char* listPath, const char* key, const std::string& wanted) {
  const int32_t list = tree.GetId(PathText(listPath));
  // A missing list starts the loop at -1 and ends it at once. Of several entries with the same
  // text the first wins; an entry without the key does not match even an empty `wanted`.
  for (int32_t child = list < 0 ? -1 : tree.GetChildId(list, 0); child >= 0; child = tree.GetNextChildId(child)) {
    const std::optional<std::string> text = ReadText(tree, child, key);
    if (text && *text == wanted) return child;
  }
  return -1;
}

}  // namespace tuvo::camera
