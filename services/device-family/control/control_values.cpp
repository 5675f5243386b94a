/*
 * Helpers that the control objects use to read client values and configuration entries, to bound
 * time-outs and to build messages for clients. Client values all pass through one text form, so a
 * number, a flag or a string can be read the same way whatever type it was sent in. Configuration
 * entries are looked up by id instead, with a fallback when the entry is missing or unreadable.
 */
#include "services/device-family/control/control_values.h"

#include <cerrno>
#include <cstdlib>

namespace tuvo {

std::optional<std::string> ReadText(const UtilValues& values, const char* path) {
  const UtilTypedValue v = values.GetValue(PathText(path));
  if (!v.IsValid()) return std::nullopt;
  switch (v.GetType()) {
    case kTypeLong: return std::to_string(v.GetLong());
    case kTypeBool: return std::string(v.GetBool() ? "true" : "false");
    default: return v.GetString().Str();
  }
}

// The fallback is only for a missing value: a text without a number or out of the 32-bit range
// gives 0, and "12ab" gives 12.
int32_t ReadInt(const UtilValues& values, const char* path, int32_t fallback) {
  const std::optional<std::string> text = ReadText(values, path);
  if (!text) return fallback;
  // strtol sets errno only on failure, so an old ERANGE would otherwise spoil a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text->c_str(), &end, 10);
  if (end == text->c_str() || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<int32_t>(v);
}

// A missing value stays distinct from false; a present one is true only for these spellings, so
// "2" or "On" is false.
std::optional<bool> ReadBool(const UtilValues& values, const char* path) {
  const std::optional<std::string> text = ReadText(values, path);
  if (!text) return std::nullopt;
  return *text == "true" || *text == "1" || *text == "on" || *text == "TRUE" || *text == "True";
}

void PutText(UtilValues& values, const char* path, const std::string& text) {
  values.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

// A negative parent means the path is looked up without a parent entry.
int32_t EntryLong(const UtilValues& tree, int32_t parent, const char* path, int32_t fallback) {
  const int32_t id = parent >= 0 ? tree.GetId(parent, PathText(path)) : tree.GetId(PathText(path));
  if (id < 0) return fallback;
  bool ok = true;
  const int32_t v = tree.GetLong(id, ok);
  return ok ? v : fallback;
}

std::string EntryText(const UtilValues& tree, int32_t parent, const char* path) {
  const int32_t id = parent >= 0 ? tree.GetId(parent, PathText(path)) : tree.GetId(PathText(path));
  if (id < 0) return {};
  bool ok = true;
  const char* text = tree.GetStringPtr(id, ok);
  return ok && text != nullptr ? text : std::string();
}

uint32_t DeviceTimeoutMs(int32_t configured) {
  constexpr uint32_t kShortest = 5000;
  constexpr uint32_t kLongest = 30000;
  // Unsigned, a negative setting becomes huge and ends at 30000; 200 is raised to 5000, and 0
  // stays 0.
  const uint32_t raw = static_cast<uint32_t>(configured);
  return raw == 0 ? 0 : raw < kShortest ? kShortest : raw > kLongest ? kLongest : raw;
}

uint32_t AnswerWaitMs(int32_t configured) {
  const uint32_t ms = DeviceTimeoutMs(configured);
  return ms == 0 ? kNoTimeoutWaitMs : ms;
}

TuvoMessage NewClientMessage(const char* interfaceName, const std::string& command, const std::string& name) {
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(kMessageDevice);
  UtilValues values = message.GetValues();
  PutText(values, "/interface", interfaceName);
  PutText(values, "/command", command);
  PutText(values, "/param/name", name);
  return message;
}

}  // namespace tuvo
