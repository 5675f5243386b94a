#pragma once
// What the registry's objects read from the setting tree: one camera's
// arbitration values and one alarm-event rule with the alarm and camera it
// names. Both are read once, when their object starts.
#include <cstdint>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::camera {

inline constexpr const char* kRecTargetPrefix = "tuvo.rec[0]/";

struct CameraControlEntry {
  std::string controlNode;
  std::string controlInterface = "control.camera";
  std::string cameraName;
  std::string liveNode;
  std::string mode;  // "multi" shares control; anything else is exclusive
  int32_t timeout = -1;
  bool sendEvents = false;
  // The levels a client may claim; what it asks for is clamped into them.
  int32_t levelMin = 0;
  int32_t levelMax = 100;

  bool IsMulti() const { return mode == "multi"; }
};

// The camera entry `id`; false (with `error` set) when it has no control node.
bool ReadCameraControlEntry(const UtilValues& tree, int32_t id, CameraControlEntry& out, std::string& error);

struct AlarmRuleEntry {
  std::string alarmName;
  std::string alarmNode;
  std::string alarmInterface;
  std::string cameraName;  // empty: the rule writes only the event-log entry
  std::string liveNode;
  std::string liveInterface;
  std::string audioNode;
  std::string loopbackNode;
  int32_t displayMs = 0;
  std::string positionName;
  std::string areaName;
  std::string viewName;
  int32_t recFrameRate = 0;
  int32_t recPeriod = 0;
  std::string recMode;
  int32_t controlPeriod = 0;
  bool preRecord = false;

  bool HasCamera() const { return !cameraName.empty(); }
};

// The rule entry `id` with its alarm and camera; false with the reason in
// `error` ("no alarmName", "not founf alarmName", "not founf cameraName").
bool ReadAlarmRuleEntry(const UtilValues& tree, int32_t id, AlarmRuleEntry& out, std::string& error);

}  // namespace tuvo::camera
