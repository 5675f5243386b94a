#pragma once
// What the event log reads at its start: its own keys under "/eventlog" of
// the active configuration, the recorder's group and model from the
// discovery settings, and (on a "Maral" recorder) the names of its cameras
// and alarms from the camera registry's settings.
#include <cstdint>
#include <map>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::eventlog {

struct EventLogSettings {
  bool complete = true;        // "/eventlog/dbNode" and "/eventlog/nextEventlogNode" both present
  std::string dbNode;          // "" = no database
  std::string nextNode;        // "" = the last event log of the chain
  std::string localizedFile;   // property target of the message texts
  bool syslogOut = false;      // "/eventlog/eventLogOut"
  std::string syslogSocket = "/dev/log";
  std::string soundEvent;
  std::string soundError;
  size_t queueLimit = 10000;
  size_t outboxLimit = 1000;
};

// The "/eventlog" keys; sound paths are kept only when they name an
// existing ".wav" file (each checked on its own, WARN for one refused).
EventLogSettings ReadEventLogSettings(const UtilValues& active, BaseLog& log);

// True when the path ends in ".wav" (any case) and is an existing file.
bool IsPlayableSoundPath(const std::string& path);

struct RecorderIdentity {
  bool complete = false;  // both values found
  int32_t groupNum = 0;
  std::string modelName;
};

// "/unit/groupNum" and "/unit/modelName" of a settings tree.
RecorderIdentity ReadRecorderIdentity(const UtilValues& tree);

// node -> name of every entry of a list such as "/cameraList/camera"
// (`nodePath` below each entry), the node rewritten with the group when it
// is not 0; the first name of a node wins.
void ReadNameMap(const UtilValues& tree, const char* listPath, const char* entryName, const char* nodePath,
                 int32_t groupNum, std::map<std::string, std::string>& names);

// The whole tree of a property target ("service[index]/node"); an empty
// handle when it cannot be read within `waitMs`.
UtilValues FetchPropertyTree(const std::string& target, int32_t waitMs);

}  // namespace tuvo::eventlog
