/*
 * Sorts a control request into one that is answered here and one that the object must carry out.
 * Route takes the request's values, reads the verb from them, and either has Reply put a result
 * into the same message or returns the table index of the command. The interface name and the
 * table are set once by the constructor, and the methods only read them.
 */
#include "framework/service/execute_control.h"

#include "framework/session/server/reply_values.h"
#include "framework/session/server/request_values.h"

namespace tuvo {

// The name is kept as a pointer and must outlive this object; the commands are copied into
// strings.
ExecuteControl::ExecuteControl(const char* interfaceName, std::initializer_list<const char*> commands)
    : interfaceName_(interfaceName), commands_(commands.begin(), commands.end()) {}

int32_t ExecuteControl::Reply(TuvoMessage& message, const std::string& command, const char* cause) const {
  return ReplyInPlace(message, interfaceName_, command, cause);
}

ExecuteControl::Routed ExecuteControl::Route(TuvoMessage& message, BaseLog& log, int32_t tag) const {
  Routed routed;
  routed.values = message.GetValues();
  const std::string command = CommandOf(routed.values);
  if (command == "START" || command == "STOP") {
    log.Trace(tag, BaseString(command), BaseString(""), 0);
    routed.answered = Reply(message, command);
    return routed;
  }
  if (command != "EXECUTE") {
    log.Error(tag, BaseString(command), BaseString("no support command"));
    routed.answered = Reply(message, command, "not support this command");
    return routed;
  }
  const std::optional<std::string> what = TextValue(routed.values, "/param/command");
  if (!what) {
    log.Error(tag, BaseString(""), BaseString("EXECUTE:no command"));
    routed.answered = Reply(message, command, "not found param(command)");
    return routed;
  }
  // The comparison is case-sensitive, and of two equal entries the first wins. With the table
  // {"A", "B"}, "B" gives index 1. `answered` stays unset, which tells the caller to act.
  for (size_t i = 0; i < commands_.size(); ++i) {
    if (*what == commands_[i]) {
      routed.command = i;
      return routed;
    }
  }
  log.Error(tag, BaseString(*what), BaseString("EXECUTE:no support command"));
  routed.answered = Reply(message, command, "not support this command");
  return routed;
}

}  // namespace tuvo
