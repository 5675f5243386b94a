/*
 * Forwards alarm event, alarm search and log calls to the hosted event control. Arguments go out
 * by position under a fixed dispatch id, and the control's number or text comes back unchanged,
 * apart from a bool becoming 1 or 0.
 */
#include "viewer/controls/qel_event_ocx.h"

namespace tuvo::viewer {

// Id 1 closes this control, while in the camera wrapper id 1 initializes; ids have meaning only
// within one control.
int32_t COQelEventOCX::CloseOCX() { return CallLong(1, {}); }
int32_t COQelEventOCX::EvtStartEvent(const std::string& address, int32_t port, const std::string& fullNode) { return CallLong(5, desk::Args(std::string(address), port, std::string(fullNode))); }
std::string COQelEventOCX::SchGetSearchAlarmData(int32_t index) { return CallText(9, desk::Args(index)); }
// The live node comes before the alarm node here, the reverse of EvtInputEvent.
int32_t COQelEventOCX::SchStartSearchAlarm(const std::string& address, int32_t port, const std::string& fullNode, const std::string& liveNode, const std::string& alarmNode, const std::string& startTime, const std::string& endTime, int32_t count, int32_t countSide, int32_t sort) { return CallLong(11, desk::Args(std::string(address), port, std::string(fullNode), std::string(liveNode), std::string(alarmNode), std::string(startTime), std::string(endTime), count, countSide, sort)); }
int32_t COQelEventOCX::SchStopSearch() { return CallLong(13, {}); }
int32_t COQelEventOCX::InitializeOCX(int32_t logLevel) { return CallLong(14, desk::Args(logLevel)); }
// Post-recording time precedes pre-recording time; both are integers, so a swap would compile
// unnoticed.
int32_t COQelEventOCX::EvtInputEvent(const std::string& alarmNode, const std::string& liveNode, const std::string& cameraName, const std::string& positionName, const std::string& alarmName, int32_t pan, int32_t tilt, int32_t zoom, int32_t postRecTime, int32_t preRecTime, const std::string& alarmTime) { return CallLong(17, desk::Args(std::string(alarmNode), std::string(liveNode), std::string(cameraName), std::string(positionName), std::string(alarmName), pan, tilt, zoom, postRecTime, preRecTime, std::string(alarmTime))); }
int32_t COQelEventOCX::LogWriteTuvoLog(int32_t level, int32_t code, const std::string& path, const std::string& place, const std::string& info) { return CallLong(18, desk::Args(level, code, std::string(path), std::string(place), std::string(info))); }

}  // namespace tuvo::viewer
