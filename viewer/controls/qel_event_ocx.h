/*
 * Declares the calls of the hosted event control, covering event input, alarm search and logging.
 * The class keeps no state of its own: searches and events live in the control, reached through
 * the base class.
 */
#pragma once
// Dispatch wrapper of one hosted control (see ocx_wrapper.h).
#include <cstdint>
#include <string>

#include "viewer/controls/ocx_wrapper.h"

namespace tuvo::viewer {

class COQelEventOCX : public OcxWrapper {
 public:
  // Both ids go to the base class, which falls back from this one to the ProgID.
  static constexpr const char* kClassId = "{F28A9685-1E2D-4922-815B-2C16769FBB60}";
  static constexpr const char* kProgId = "QELEVENT.QelEventCtrl.1";
  COQelEventOCX() : OcxWrapper(kClassId, kProgId) {}

  int32_t CloseOCX();  // 1
  int32_t EvtStartEvent(const std::string& address, int32_t port, const std::string& fullNode);  // 5
  // Returns an empty string on a failed dispatch as well as for an empty entry, so the text alone
  // does not show which happened.
  std::string SchGetSearchAlarmData(int32_t index);  // 9
  int32_t SchStartSearchAlarm(const std::string& address, int32_t port, const std::string& fullNode, const std::string& liveNode, const std::string& alarmNode, const std::string& startTime, const std::string& endTime, int32_t count, int32_t countSide, int32_t sort);  // 11
  int32_t SchStopSearch();  // 13
  int32_t InitializeOCX(int32_t logLevel);  // 14
  int32_t EvtInputEvent(const std::string& alarmNode, const std::string& liveNode, const std::string& cameraName, const std::string& positionName, const std::string& alarmName, int32_t pan, int32_t tilt, int32_t zoom, int32_t postRecTime, int32_t preRecTime, const std::string& alarmTime);  // 17
  int32_t LogWriteTuvoLog(int32_t level, int32_t code, const std::string& path, const std::string& place, const std::string& info);  // 18
};

}  // namespace tuvo::viewer
