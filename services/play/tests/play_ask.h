#pragma once
// A request to the playback object as its server session hands one over,
// and the "/command" of the answer put in its place ("OK.SET", "ERROR.START").
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "services/play/play_service_object.h"

namespace tuvo::play::test {

inline std::string Ask(PlayServiceObject& object, int32_t session, const char* interfaceName, const char* command,
                       const std::vector<std::pair<std::string, std::string>>& params) {
  TuvoMessage request(0, 0, kMakeShared);
  UtilValues values = request.GetValues();
  values.PutValue(PathText("/header/session"), UtilTypedValue(std::to_string(session).c_str(), 0, kMakeOwning));
  values.PutValue(PathText("/command"), UtilTypedValue(command, 0, kMakeOwning));
  values.PutValue(PathText("/interface"), UtilTypedValue(interfaceName, 0, kMakeOwning));
  for (const auto& [name, value] : params) {
    values.PutValue(PathText(("/param/" + name).c_str()), UtilTypedValue(value.c_str(), 0, kMakeOwning));
  }
  object.Recv(request, 0);
  bool ok = true;
  const char* answer = request.GetValues().GetStringPtr(PathText("/command"), ok);
  return ok && answer != nullptr ? answer : "";
}

}  // namespace tuvo::play::test
