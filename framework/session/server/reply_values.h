#pragma once
// A service object's control answer in place of the request's values:
// "/interface", "OK.<command>" or "ERROR.<command>" with "/param/cause".
#include <cstdint>
#include <string>

#include "framework/base/object/util_object.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

// The reply's values ("/interface", then "OK.<command>" or
// "ERROR.<command>"), already in place of the request's; the caller adds
// the parameters its reply carries.
inline UtilValues ReplyValues(TuvoMessage& message, const char* interfaceName, const std::string& command,
                              bool ok = true) {
  UtilValues reply(0, kValuesFlat, kMakeShared);
  const auto put = [&reply](const char* path, const std::string& text) {
    reply.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
  };
  put("/interface", interfaceName);
  put("/command", (ok ? "OK." : "ERROR.") + command);
  message.SetValues(reply);
  return reply;
}

inline int32_t ReplyInPlace(TuvoMessage& message, const char* interfaceName, const std::string& command,
                            const char* cause = nullptr) {
  UtilValues reply = ReplyValues(message, interfaceName, command, cause == nullptr);
  if (cause != nullptr) reply.PutValue(PathText("/param/cause"), UtilTypedValue(cause, 0, kMakeOwning));
  return cause == nullptr ? kMessageReply : kMessageReplyError;
}

// A START a server session could not carry out: the request goes back as
// the error reply with "/command" "ERROR.START".
inline int32_t StartError(UtilValues& values) {
  values.PutValue(PathText("/command"), UtilTypedValue("ERROR.START", 0, kMakeOwning));
  return kMessageReplyError;
}

}  // namespace tuvo
