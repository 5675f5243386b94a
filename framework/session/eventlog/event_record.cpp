/*
 * Turns one queued log record into the parameters of the event-log SET. InitEventRecord lays out a
 * tree once, and FillEventRecord then overwrites the six fields that vary, so one tree can serve
 * record after record.
 */
#include "framework/session/eventlog/event_record.h"

#include "framework/base/log/base_log.h"

namespace tuvo {
namespace {

void PutText(UtilValues& record, const char* path, std::string_view text) {
  record.PutValue(PathText(path), UtilTypedValue(BaseString(text), 0, kMakeOwning));
}

}  // namespace

const char* PointTypeText(int32_t kind) {
  switch (kind) {
    case 1: return "LiveNodeName";
    case 2: return "AlarmNodeName";
    case 3: return "LawName";
    default: return "";
  }
}

void InitEventRecord(UtilValues& record, const std::string& serviceName) {
  record.DeleteChildNodes(0);
  PutText(record, "/name", "error");
  // The empty values hold the places of these fields, so the parameters keep this order once a
  // record fills them.
  PutText(record, "/level", "");
  PutText(record, "/time", "");
  PutText(record, "/timeType", "local");
  PutText(record, "/serviceName", serviceName);
  PutText(record, "/pointName", "");
  PutText(record, "/pointType", "");
  PutText(record, "/errorPath", "");
  record.PutValue(PathText("/debugInfo"), UtilTypedValue(0, 0, kMakeOwning));
}

void FillEventRecord(UtilValues& record, const EventRecord& event) {
  PutText(record, "/level", LogLevelName(event.level));
  PutText(record, "/time", event.time);
  PutText(record, "/pointName", event.point);
  PutText(record, "/pointType", PointTypeText(event.kind));
  PutText(record, "/errorPath", event.subject);
  // The number goes out too, so kind 7 still arrives as debugInfo=7 though its pointType is empty.
  record.PutValue(PathText("/debugInfo"), UtilTypedValue(event.kind, 0, kMakeOwning));
}

}  // namespace tuvo
