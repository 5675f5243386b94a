#pragma once
// The control interface of a service object whose one verb is EXECUTE with
// a command in "/param/command" (the discovery and the group camera list
// services): START and STOP are answered at once, another verb and a
// missing or unknown command are refused with their ERROR record, and a
// known command is handed back to the object by its place in the table,
// for the object to carry out under its own lock.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class ExecuteControl {
 public:
  ExecuteControl(const char* interfaceName, std::initializer_list<const char*> commands);

  struct Routed {
    // Set when the request was answered here: the reply is in place of the
    // request's values and this is the result for the transport.
    std::optional<int32_t> answered;
    // Otherwise the table index of the command to carry out.
    size_t command = 0;
    // The request's values, for the command's own parameters.
    UtilValues values;
  };
  Routed Route(TuvoMessage& message, BaseLog& log, int32_t tag) const;

  // "OK.<command>", or with a cause "ERROR.<command>" and "/param/cause",
  // in place of the request's values; the transport's result.
  int32_t Reply(TuvoMessage& message, const std::string& command, const char* cause = nullptr) const;

 private:
  const char* interfaceName_;
  std::vector<std::string> commands_;
};

}  // namespace tuvo
