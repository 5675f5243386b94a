#pragma once
// A control.camera request as the camera control object keeps it for its
// job: the command, the name (or EXECUTE's command) and every parameter a
// job may read, taken out of the message when it arrives, so that the
// worker never reads a message a session may reuse.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::brevlinks {

struct CameraRequest {
  std::string command;  // "SET", "GET", "EXECUTE"
  std::string name;     // "/param/name", or "/param/command" of EXECUTE
  std::optional<int32_t> pan, tilt, zoom, num, alarmOut, speed, time;
  std::optional<std::string> autoMode;
  // The movement trigger's words ("left", "+", "stop", ...).
  std::optional<std::string> panMove, tiltMove, zoomMove, irisMove, focusMove;
};

CameraRequest ReadCameraRequest(const UtilValues& values, const std::string& command, const std::string& name);

// The jobs a request starts (the worker's pending-job numbers).
enum CameraJob : int32_t {
  kJobNone = 0,
  kJobDetect = 1,
  kJobFunction = 2,
  kJobLensQuery = 3,
  kJobTrigger = 4,
  kJobPanTilt = 5,
  kJobZoom = 6,
  kJobGetPanTilt = 7,
  kJobGetZoom = 8,
  kJobPreset = 10,
  kJobPositionQuery = 11,
};

// The job of a command and name; kJobNone when the name is not served.
CameraJob JobOf(const std::string& command, const std::string& name);

// Trigger actions: -1 not given (or not understood), 0 stop, 1 and 2 the
// two directions, focus 3 automatic.
int32_t PanAction(const std::optional<std::string>& word);
int32_t TiltAction(const std::optional<std::string>& word);
int32_t ZoomAction(const std::optional<std::string>& word);
int32_t IrisAction(const std::optional<std::string>& word);
int32_t FocusAction(const std::optional<std::string>& word);
// "non" 0, "pan" 1, "patrol" 2, "sequence" 3, any other text 0.
int32_t AutoModeOf(const std::string& word);

}  // namespace tuvo::brevlinks
