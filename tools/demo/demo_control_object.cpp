/*
 * Answers command messages by writing into the values taken from the request: Recv reads the
 * command and a name, acts on the configuration tree or the session list, and replaces the command
 * with the outcome. SetConfig has to supply the tree before GET or SET can work on it. Sessions
 * enter through AddSession and are used when a report is pushed.
 */
#include "tools/demo/demo_control_object.h"

#include <string>

#include "framework/values/message/tuvo_message.h"

namespace tuvo::demo {
namespace {

// Overwrites the request's command with the outcome, so GET becomes "OK.GET" or "ERROR.GET".
void Answer(UtilValues& values, const std::string& command, bool ok) {
  values.PutValue(PathText("/command"), UtilTypedValue((ok ? "OK." : "ERROR.") + command, 0, kMakeOwning));
}

}  // namespace

DemoControlObject::DemoControlObject(int32_t /*argument*/) : TuvoServiceObject(ImplementationRole{}) {
  log_.SetName(BaseString("DemoControlObject"));
}

bool DemoControlObject::SetConfig(const UtilValues& config) {
  config_.Share(config);
  return true;
}

bool DemoControlObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) {
  // The name is compared first, so a session for another interface never reaches the list.
  return interfaceName.Str() == kInterface && sessions_.Add(number, session);
}

int32_t DemoControlObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  bool ok = true;
  const char* text = values.GetStringPtr(PathText("/command"), ok);
  const std::string command = ok && text != nullptr ? text : "";
  // Set again so that a failed command lookup cannot make the name look missing too.
  ok = true;
  const char* nameText = values.GetStringPtr(PathText("/param/name"), ok);
  const std::string name = ok && nameText != nullptr ? nameText : "";
  const std::string path = "/demo/" + name;
  if (command == "START" || command == "STOP") {
    Answer(values, command, true);
    return kMessageReply;
  }
  // A name absent from the tree falls through to the common error at the end, as does a SET whose
  // value is invalid or refused.
  if (command == "GET" && !name.empty() && config_.GetId(PathText(path)) >= 0) {
    values.PutValue(PathText("/param/value"), config_.GetValue(PathText(path)));
    Answer(values, command, true);
    return kMessageReply;
  }
  if (command == "SET" && !name.empty()) {
    const UtilTypedValue value = values.GetValue(PathText("/param/value"));
    if (value.IsValid() && config_.SetValue(PathText(path), value)) {
      Answer(values, command, true);
      return kMessageReply;
    }
  }
  if (command == "EXECUTE" && name == "report") {
    // The callback builds a fresh message on each call; the count that Push returns goes back to
    // the requester as "/param/sessions".
    const int32_t reached = sessions_.Push([] {
      TuvoMessage report(0, 0, kMakeShared);
      UtilValues pushed = report.GetValues();
      pushed.PutValue(PathText("/command"), UtilTypedValue("REPORT", 0, kMakeOwning));
      pushed.PutValue(PathText("/interface"), UtilTypedValue(kInterface, 0, kMakeOwning));
      pushed.PutValue(PathText("/param/name"), UtilTypedValue("report", 0, kMakeOwning));
      return report;
    });
    values.PutValue(PathText("/param/sessions"), UtilTypedValue(reached, 0, kMakeOwning));
    Answer(values, command, true);
    return kMessageReply;
  }
  Answer(values, command, false);
  return kMessageReplyError;
}

}  // namespace tuvo::demo
