#pragma once
// Reading a client's request values and building the messages the control
// objects send to their clients themselves.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

// A value as text, whatever its type; nullopt when it is missing.
std::optional<std::string> ReadText(const UtilValues& values, const char* path);
// A decimal integer; `fallback` when missing, 0 when not a number.
int32_t ReadInt(const UtilValues& values, const char* path, int32_t fallback);
// "true", "1" or "on" (or a typed true) is true; nullopt when missing.
std::optional<bool> ReadBool(const UtilValues& values, const char* path);
void PutText(UtilValues& values, const char* path, const std::string& text);
// A value of the configuration entry `parent` (a path from the root when
// `parent` is -1); `fallback` / empty when it is missing.
int32_t EntryLong(const UtilValues& tree, int32_t parent, const char* path, int32_t fallback);
std::string EntryText(const UtilValues& tree, int32_t parent, const char* path);

// A unit's "timeout" setting in milliseconds: 0 none; 1-4999 become 5000,
// more than 30000 (also negative values, read unsigned) 30000.
uint32_t DeviceTimeoutMs(int32_t configured);
// How long a request waits for the device's answer before "ERROR." goes to
// the clients: the unit's time-out, and 30 s when it has none (a client must
// never wait for an answer that cannot come).
constexpr uint32_t kNoTimeoutWaitMs = 30000;
uint32_t AnswerWaitMs(int32_t configured);

// A message of the delivery kind with "/interface", "/command" and "/param/name".
TuvoMessage NewClientMessage(const char* interfaceName, const std::string& command, const std::string& name);

}  // namespace tuvo
