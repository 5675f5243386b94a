#pragma once
// How a control.camera request becomes one device request for each model
// group: the numbered serial request of a camera on the encoder's serial
// port, or the API text of an HTTP camera. Pure functions: no device, no
// lock, so every row of the tables can be checked on its own.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "services/device-family/device/device_service_context.h"

namespace tuvo {

enum class CameraGroup { kNone, kSerial, kDegree, kStep, kPin };
// By the service name: the first group whose name it contains.
CameraGroup CameraGroupOf(const std::string& serviceName);
bool IsHttpPanTilt(CameraGroup group);

// A request as the client sent it (see CameraRequestFrom in the object).
struct CameraCommand {
  std::string command;  // "GET", "SET", "EXECUTE"
  std::string name;     // "/param/name", for EXECUTE "/param/command"
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t zoom = 0;
  int32_t num = 0;
  std::optional<bool> wiper, defroster, light;
  std::optional<std::string> autoMode;
  int32_t alarmOut = -1;
  std::optional<std::string> panMove, tiltMove, focusMove, zoomMove;
  std::optional<int32_t> speed;
};

// The default speeds of the configuration (each 7 when missing).
struct TriggerSpeeds {
  int32_t general = 7;
  int32_t pan = 7;
  int32_t tilt = 7;
  int32_t zoom = 7;
};

// The stored presets of an HTTP camera by id, in the client's scale.
using CameraPresetTable = std::map<int32_t, StoredPosition>;

// What the object sends: for serial cameras SendSerial(code, a, b), for HTTP
// cameras SendCameraRequest(text, code, x, y).
struct DeviceRequest {
  int32_t code = 0;
  std::string text;
  int32_t a = 0;
  int32_t b = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t speed = 0;       // a trigger's computed speed (a parked serial trigger is retried with it)
  int32_t converted = 0;   // HTTP lens: the zoom in the device's scale (a parked lens is retried with it)
  std::string presetName;  // a preset move: the name the pictures show after it
};

struct TranslateOptions {
  bool kd115 = false;   // tilt + 3000 on the KD-115
  bool easyAf = false;  // the EASY_AF setting
};

// The device request, or nullopt when the group cannot serve it (the error
// reply). A preset that is not in the table is nullopt too.
std::optional<DeviceRequest> TranslateCameraRequest(CameraGroup group, const CameraCommand& request,
                                                    const TriggerSpeeds& speeds, const CameraPresetTable& presets,
                                                    const TranslateOptions& options);

// Scale conversions of the HTTP pan/tilt models.
std::string Hundredths(int32_t value);  // "%d.%02d", with the sign before the digits
int32_t DegreeTilt(int32_t tilt, bool kd115);
int32_t DegreeZoom(int32_t zoom);
int32_t StepPan(int32_t pan);
int32_t StepTilt(int32_t tilt);
int32_t StepZoomFactor(int32_t zoom);
// The clamped trigger speed 0-10 for a move code and the optional client speed.
int32_t TriggerSpeed(const TriggerSpeeds& speeds, int32_t axis, const std::optional<int32_t>& given);

// The lens retry texts (the parked converted zoom value).
std::string LensRetryText(CameraGroup group, int32_t converted);

// HTTP codes after whose send the camera's position name is cleared.
bool ClearsPositionName(int32_t code);
// HTTP stop codes of the triggers.
bool IsHttpStopCode(int32_t code);

}  // namespace tuvo
