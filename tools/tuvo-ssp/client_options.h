#pragma once
// The command line of tuvo-ssp's client commands (control, stream): the
// options they share, the service and node, and name=value parameters; and
// the text form of a received message for a person.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::tools {

// Exit statuses of the client commands.
enum ClientExit : int {
  kExitOk = 0,
  kExitErrorAnswer = 1,  // the service answered "ERROR."
  kExitUsage = 2,
  kExitNoService = 3,  // not in the service list, not reachable, or no answer
};

// The target time-out the sessions send in START.
constexpr int32_t kTargetTimeout = 300;

// Says TEXT on the error output after the program's name; returns CODE.
int Fail(int code, const std::string& text);

struct ClientOptions {
  std::string interfaceName;
  std::string service;  // without the group
  int32_t group = 0;
  std::string node;
  std::string address;  // --address: no look-up
  int32_t port = -1;
  int32_t transport = 0;  // 0: the session's setting; else the session's transport type
  int32_t waitMs = -1;    // --wait: the time-out of each operation
  int32_t holdS = 0;      // control --hold: seconds the session stays after the answer
  int32_t rate = 0;       // stream
  int64_t count = 0;      // stream: 0 until stopped
  std::string out;        // stream: folder for the payloads
  int64_t timeoutMs = 0;  // stream: 0 none
  std::string command;    // control: START, GET, SET, EXECUTE
  std::vector<std::pair<std::string, std::string>> parameters;  // control: of the command; stream: of START
};

// Parses what follows "control" or "stream"; an error text on bad input.
std::optional<std::string> ParseClientOptions(const std::vector<std::string>& args, bool control,
                                              ClientOptions& options);

// The name=value parameters as a values tree (every value a text).
UtilValues ParameterTree(const std::vector<std::pair<std::string, std::string>>& parameters);

// "COMMAND interface name="value" …" of a received message.
std::string MessageLine(TuvoMessage& message);

}  // namespace tuvo::tools
