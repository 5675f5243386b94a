#pragma once
// A service object's control answer in place of the request's values:
// "/interface", "OK.<command>" or "ERROR.<command>" with "/param/cause".
#include <cstdint>
#include <string>

#include "framework/base/object/util_object.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

inline int32_t ReplyInPlace(TuvoMessage& message, const char* interfaceName, const std::string& command,
                            const char* cause = nullptr) {
  UtilValues reply(0, kValuesFlat, kMakeShared);
  const auto put = [&reply](const char* path, const std::string& text) {
    reply.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
  };
  put("/interface", interfaceName);
  put("/command", (cause == nullptr ? "OK." : "ERROR.") + command);
  if (cause != nullptr) put("/param/cause", cause);
  message.SetValues(reply);
  return cause == nullptr ? kMessageReply : kMessageReplyError;
}

// A START a server session could not carry out: the request goes back as
// the error reply with "/command" "ERROR.START".
inline int32_t StartError(UtilValues& values) {
  values.PutValue(PathText("/command"), UtilTypedValue("ERROR.START", 0, kMakeOwning));
  return kMessageReplyError;
}

}  // namespace tuvo
