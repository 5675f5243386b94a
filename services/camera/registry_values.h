#pragma once
// Reading the registry's setting tree: values of a list entry by relative
// path, typed leniently (a number may come as decimal text), and the search
// of a list for the entry whose child has a given text.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::camera {

// The text at `path` below `entry` (-1: from the root); nullopt when absent.
std::optional<std::string> ReadText(const UtilValues& tree, int32_t entry, const char* path);
// The same, empty when absent.
std::string TextOr(const UtilValues& tree, int32_t entry, const char* path);
// A long (typed or decimal text); nullopt when absent or not a number.
std::optional<int32_t> ReadLong(const UtilValues& tree, int32_t entry, const char* path);
// A bool (typed, "true"/"false" or a number); nullopt when absent.
std::optional<bool> ReadBool(const UtilValues& tree, int32_t entry, const char* path);
// The number an entry node itself carries ("<alarmEvent type="long" value="3">",
// or as decimal text); nullopt when it carries none.
std::optional<int32_t> OwnLong(const UtilValues& tree, int32_t entry);
// The first child of the list at `listPath` whose `key` text equals
// `wanted`; -1 when none.
int32_t FindEntry(const UtilValues& tree, const char* listPath, const char* key, const std::string& wanted);

}  // namespace tuvo::camera
