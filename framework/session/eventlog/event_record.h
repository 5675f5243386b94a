#pragma once
// The event record: what a log record that names a point of the system
// becomes for the event-log service. Nine fields, sent as the parameters of
// a SET on "control.eventlog":
//   /name "error", /level the level name, /time the 17-digit local standard
//   time, /timeType "local", /serviceName the program, /pointName the point,
//   /pointType its kind's text, /errorPath the record's subject,
//   /debugInfo the point kind as a long.
// The record's message text and number are not part of it.
#include <cstdint>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo {

// "LiveNodeName", "AlarmNodeName", "LawName" for the point kinds 1, 2, 3;
// empty for any other kind.
const char* PointTypeText(int32_t kind);

// What the writer keeps of one log record until it is sent.
struct EventRecord {
  int32_t level = 0;
  int32_t kind = 0;
  std::string subject;
  std::string point;
  std::string time;  // taken when the record was written
};

// Empties `record` and puts the nine fields with their first values.
void InitEventRecord(UtilValues& record, const std::string& serviceName);
// Sets the fields of one record; "/name", "/timeType" and "/serviceName"
// stay as InitEventRecord left them.
void FillEventRecord(UtilValues& record, const EventRecord& event);

}  // namespace tuvo
