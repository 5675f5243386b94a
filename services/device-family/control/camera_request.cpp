/*
 * Turns one client camera command into the one numbered request that the camera's model group
 * understands. CameraGroupOf finds the group from the service name, and TranslateCameraRequest
 * hands the command to the serial or the HTTP translation. Both take triggers from the same table
 * in SelectTrigger, and the HTTP side also converts positions to the device's scale. A command
 * that fits nothing comes back as nullopt. Nothing is remembered between calls: speeds, presets
 * and options are arguments. Serial and HTTP codes are separate number ranges that overlap, so a
 * code means something only together with its group.
 */
#include "services/device-family/control/camera_request.h"

#include <algorithm>
#include <cstdlib>

namespace tuvo {
namespace {

// Passed to TriggerSpeed as a plain number to choose the default speed. Focus moves and the stops
// use the general one.
enum Axis : int32_t { kAxisGeneral = 0, kAxisPan = 1, kAxisTilt = 2, kAxisZoom = 3 };

// One trigger: its HTTP code and text, its serial code, its axis.
struct Trigger {
  int32_t httpCode;
  const char* httpText;  // the speed follows when `moves`
  bool moves;
  int32_t serialCode;
  Axis axis;
};

// The first match in this order decides which trigger a request is.
std::optional<Trigger> SelectTrigger(const CameraCommand& r) {
  // A word that matches nothing falls through to the next field, so pan "5" with tilt "up" gives
  // the tilt move. Pan "right" with tilt "up" gives only the pan move, since the first match
  // returns.
  if (r.panMove) {
    if (*r.panMove == "right") return Trigger{37, "param?camera.motion.pan.mode=right&camera.motion.pan.speed=", true, 15, kAxisPan};
    if (*r.panMove == "left") return Trigger{38, "param?camera.motion.pan.mode=left&camera.motion.pan.speed=", true, 16, kAxisPan};
    if (*r.panMove == "stop") return Trigger{39, "param?camera.motion.pan.status=stop", false, 17, kAxisGeneral};
  }
  if (r.tiltMove) {
    if (*r.tiltMove == "up") return Trigger{40, "param?camera.motion.tilt.mode=up&camera.motion.tilt.speed=", true, 18, kAxisTilt};
    if (*r.tiltMove == "down") return Trigger{41, "param?camera.motion.tilt.mode=down&camera.motion.tilt.speed=", true, 19, kAxisTilt};
    if (*r.tiltMove == "stop") return Trigger{42, "param?camera.motion.tilt.status=stop", false, 20, kAxisGeneral};
  }
  if (r.focusMove) {
    if (*r.focusMove == "far") return Trigger{43, "param?camera.focus.mode=far&camera.focus.speed=", true, 21, kAxisGeneral};
    if (*r.focusMove == "near") return Trigger{44, "param?camera.focus.mode=near&camera.focus.speed=", true, 22, kAxisGeneral};
    if (*r.focusMove == "stop") return Trigger{45, "param?camera.focus.status=stop", false, 23, kAxisGeneral};
    // The text is empty because it depends on the easyAf option; HttpRequest writes it when it
    // sees code 46.
    if (*r.focusMove == "auto") return Trigger{46, "", false, 24, kAxisGeneral};
  }
  if (r.zoomMove) {
    if (*r.zoomMove == "tele") return Trigger{47, "param?camera.motion.zoom.mode=in&camera.motion.zoom.speed=", true, 25, kAxisZoom};
    if (*r.zoomMove == "wide") return Trigger{48, "param?camera.motion.zoom.mode=out&camera.motion.zoom.speed=", true, 26, kAxisZoom};
    if (*r.zoomMove == "stop") return Trigger{49, "param?camera.motion.zoom.status=stop", false, 27, kAxisGeneral};
  }
  return std::nullopt;
}

// 24 is automatic focus, which takes no speed and so counts as a stop here. These are serial
// codes: 17 and 20 are a tilt query and a lens setting on the HTTP side.
bool IsSerialStopCode(int32_t code) { return code == 17 || code == 20 || code == 23 || code == 24 || code == 27; }

std::optional<DeviceRequest> SerialRequest(const CameraCommand& r, const TriggerSpeeds& speeds) {
  DeviceRequest d;
  if (r.command == "GET") {
    if (r.name == "direction.pan") d.code = 1;
    else if (r.name == "direction.tilt") d.code = 2;
    else if (r.name == "lens.zoom") d.code = 3;
    else return std::nullopt;
    return d;
  }
  if (r.command == "SET") {
    if (r.name == "direction") {
      d.code = 4;
      d.a = r.pan;
      d.b = r.tilt;
    } else if (r.name == "lens") {
      d.code = 5;
      d.a = r.zoom;
    } else if (r.name == "position") {
      d.code = 6;
      d.a = r.num;
    } else if (r.name == "function") {
      // The first field present decides, in the order wiper, defroster, light, autoMode. Presence
      // and value are separate: light set to false still gives code 11, while an absent light
      // passes on to autoMode.
      if (r.wiper) d.code = *r.wiper ? 8 : 7;
      else if (r.defroster) d.code = *r.defroster ? 10 : 9;
      else if (r.light) d.code = *r.light ? 12 : 11;
      else if (r.autoMode && *r.autoMode == "non") d.code = 13;
      else if (r.autoMode && *r.autoMode == "pan") d.code = 14;
      else return std::nullopt;
    } else {
      return std::nullopt;
    }
    return d;
  }
  if (r.command == "EXECUTE" && r.name == "trigger") {
    const std::optional<Trigger> t = SelectTrigger(r);
    if (!t) return std::nullopt;
    d.code = t->serialCode;
    d.speed = TriggerSpeed(speeds, t->axis, r.speed);
    // A move carries its speed from 0 to 10 as the first argument; a stop carries 0.
    d.a = IsSerialStopCode(d.code) ? 0 : d.speed;
    return d;
  }
  return std::nullopt;
}

// The step models take zoom as a magnification: a factor of 800 reads "x8.00", 25 reads "x0.25".
std::string StepZoomText(int32_t factor) { return "x" + Hundredths(factor); }

std::optional<DeviceRequest> PresetMove(CameraGroup group, int32_t n, const CameraPresetTable& presets,
                                        const TranslateOptions& options) {
  // The lookup comes before the special case for preset 0, so that preset too must be in the table
  // to be served.
  const auto it = presets.find(n);
  if (it == presets.end()) return std::nullopt;
  const StoredPosition& p = it->second;
  DeviceRequest d;
  d.code = 23;
  // Handed back so that the caller can show the name on the pictures once the camera confirms the
  // move.
  d.presetName = p.name;
  if (group == CameraGroup::kDegree) {
    // Preset 0 of the degree models goes to the camera's own position 0 and does not use the
    // stored pan, tilt and zoom.
    if (n == 0) {
      d.text = "param?camera.motion.tilt=-0.01&camera.motion.zoom=-0.01&camera.position(0).status=goto";
    } else {
      d.text = "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.zoom.speed=100"
               "&camera.motion.pan=" + Hundredths(p.pan) + "&camera.motion.tilt=" +
               Hundredths(DegreeTilt(p.tilt, options.kd115)) + "&camera.motion.zoom=" + Hundredths(DegreeZoom(p.zoom));
    }
  } else {
    // Only the zoom goes into the text; pan and tilt travel beside it as step numbers in x and y.
    d.text = "param?camera.motion.zoom.speed=100&camera.motion.zoom=" + StepZoomText(StepZoomFactor(p.zoom));
    d.x = StepPan(p.pan);
    d.y = StepTilt(p.tilt);
  }
  return d;
}

std::optional<DeviceRequest> PinFunction(const CameraCommand& r) {
  DeviceRequest d;
  // Outputs count from 0 on the client's side and from 1 on the device's. An absent alarmOut is -1
  // and is refused.
  if (r.alarmOut == 0) {
    d.code = 35;
    d.text = "param?peripheral.output_pin.pin(1).status=make";
  } else if (r.alarmOut == 1) {
    d.code = 36;
    d.text = "param?peripheral.output_pin.pin(2).status=make";
  } else {
    return std::nullopt;
  }
  return d;
}

std::optional<DeviceRequest> HttpRequest(CameraGroup group, const CameraCommand& r, const TriggerSpeeds& speeds,
                                         const CameraPresetTable& presets, const TranslateOptions& options) {
  // Pin models serve only the output function, so the code below deals with the degree and step
  // models alone.
  if (group == CameraGroup::kPin) {
    if (r.command == "SET" && r.name == "function") return PinFunction(r);
    return std::nullopt;
  }
  const bool step = group == CameraGroup::kStep;
  DeviceRequest d;
  if (r.command == "GET") {
    if (r.name == "direction.pan") {
      d.code = 16;
      d.text = "param?camera.motion.pan";
    } else if (r.name == "direction.tilt") {
      d.code = 17;
      d.text = "param?camera.motion.tilt";
    } else if (r.name == "lens.zoom") {
      d.code = 18;
      d.text = "param?camera.motion.zoom";
    } else {
      return std::nullopt;
    }
    return d;
  }
  if (r.command == "SET") {
    if (r.name == "direction") {
      d.code = 19;
      // Pan 9000 reads "90.00" on a degree model. On a step model it is 1278 - 9000 / 8 = 153 and
      // reads "s153".
      d.text = "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=" +
               (step ? "s" + std::to_string(StepPan(r.pan)) : Hundredths(r.pan)) + "&camera.motion.tilt=" +
               (step ? "s" + std::to_string(StepTilt(r.tilt)) : Hundredths(DegreeTilt(r.tilt, options.kd115)));
      return d;
    }
    if (r.name == "lens") {
      d.code = 20;
      // Kept in the request besides the text, so that a parked lens setting can be sent again from
      // the converted value alone.
      d.converted = step ? StepZoomFactor(r.zoom) : DegreeZoom(r.zoom);
      d.text = "param?camera.motion.zoom.speed=100&camera.motion.zoom=" +
               (step ? StepZoomText(d.converted) : Hundredths(d.converted));
      return d;
    }
    if (r.name == "position") return PresetMove(group, r.num, presets, options);
    if (r.name == "function") {
      // autoMode goes before alarmOut: an unknown mode is refused even when a valid output is
      // given. Wiper, defroster and light are not looked at for HTTP cameras.
      if (r.autoMode) {
        if (*r.autoMode == "non") {
          d.code = 33;
          d.text = "param?camera.motion.auto_pan.status=stop";
        } else if (*r.autoMode == "pan") {
          d.code = 34;
          d.text = "param?camera.motion.auto_pan.status=start";
        } else {
          return std::nullopt;
        }
        return d;
      }
      return PinFunction(r);
    }
    return std::nullopt;
  }
  if (r.command == "EXECUTE" && r.name == "trigger") {
    const std::optional<Trigger> t = SelectTrigger(r);
    if (!t) return std::nullopt;
    d.code = t->httpCode;
    d.speed = TriggerSpeed(speeds, t->axis, r.speed);
    if (d.code == 46) {
      d.text = options.easyAf ? "param?camera.focus=op_auto&camera.focus=easy_auto" : "param?camera.focus=op_auto";
    } else {
      // The device counts speed to 100, the client side to 10: speed 7 is sent as "70". Stops have
      // their whole text in the table.
      d.text = std::string(t->httpText) + (t->moves ? std::to_string(10 * d.speed) : "");
    }
    return d;
  }
  return std::nullopt;
}

}  // namespace

// Searches for the model name anywhere in the service name, so text before or after it does no
// harm. A name without a known model gives kNone, for which no request is translated.
CameraGroup CameraGroupOf(const std::string& s) {
  auto has = [&](const char* name) { return s.find(name) != std::string::npos; };
  if (has("tuvo.com.kd-109")) return CameraGroup::kSerial;
  if (has("tuvo.com.kd-113") || has("tuvo.com.kd-114") || has("tuvo.com.kd-115")) return CameraGroup::kDegree;
  if (has("tuvo.com.kd-116") || has("tuvo.com.kd-117")) return CameraGroup::kStep;
  if (has("tuvo.com.kd-110") || has("tuvo.com.kd-111") || has("tuvo.com.kd-112")) return CameraGroup::kPin;
  return CameraGroup::kNone;
}

bool IsHttpPanTilt(CameraGroup group) { return group == CameraGroup::kDegree || group == CameraGroup::kStep; }

std::string Hundredths(int32_t value) {
  // Printed from the magnitude so that a negative value reads "-0.08", not
  // "0.-8" (which no device takes).
  const int64_t v = value;
  // Taken in 64 bits, because the magnitude of the lowest int32 does not fit in 32. For -8 the
  // magnitude 8 gives cents 8, hence the added zero.
  const int64_t m = v < 0 ? -v : v;
  const int64_t cents = m % 100;
  return (v < 0 ? "-" : "") + std::to_string(m / 100) + "." + (cents < 10 ? "0" : "") + std::to_string(cents);
}

// Angles are in hundredths of a degree, so the offset is 30 degrees: tilt 500 becomes 3500 and
// reads "35.00".
int32_t DegreeTilt(int32_t tilt, bool kd115) { return kd115 ? tilt + 3000 : tilt; }

// The client's scale runs the other way: 2500 becomes 7500, read as "75.00". Zoom 0 would give
// 10000 and is sent as 9999, "99.99". The 64-bit difference is clamped, so an extreme input cannot
// wrap.
int32_t DegreeZoom(int32_t zoom) {
  const int64_t z = 10000 - static_cast<int64_t>(zoom);
  if (z == 10000) return 9999;
  return static_cast<int32_t>(std::clamp<int64_t>(z, INT32_MIN, INT32_MAX));
}

// Eight client units make one step, counted down from 1278: pan 0 gives 1278, 10224 gives 0, and
// values outside that span stay at the ends.
int32_t StepPan(int32_t pan) { return static_cast<int32_t>(std::clamp<int64_t>(1278 - pan / 8, 0, 1278)); }

// Counts upwards, unlike the pan: 7664 and more give 958, a negative tilt gives 0.
int32_t StepTilt(int32_t tilt) { return std::clamp(tilt / 8, 0, 958); }

// Zoom 0 gives 10000 * 8 / 100 = 800, 5000 gives 400, and 9800 would give 16 but is raised to 25.
// Multiplying first keeps the digits that the division would drop.
int32_t StepZoomFactor(int32_t zoom) {
  const int64_t factor = (10000 - static_cast<int64_t>(zoom)) * 8 / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(factor, 25, 800));
}

// The client's speed shifts the default, with 5 as the neutral value: with a default of 7, a given
// 5 stays 7, 0 gives 2, and 10 gives 12, clamped to 10. Without a given speed the default is used,
// clamped as well.
int32_t TriggerSpeed(const TriggerSpeeds& speeds, int32_t axis, const std::optional<int32_t>& given) {
  const int32_t axisDefault = axis == kAxisPan    ? speeds.pan
                              : axis == kAxisTilt ? speeds.tilt
                              : axis == kAxisZoom ? speeds.zoom
                                                  : speeds.general;
  const int64_t speed = given ? static_cast<int64_t>(*given) + axisDefault - 5 : axisDefault;
  return static_cast<int32_t>(std::clamp<int64_t>(speed, 0, 10));
}

// Takes the value already in the device's scale; converting it a second time would turn the zoom
// round again.
std::string LensRetryText(CameraGroup group, int32_t converted) {
  return std::string("param?camera.motion.zoom=") +
         (group == CameraGroup::kStep ? StepZoomText(converted) : Hundredths(converted));
}

// These are the requests that move the camera or its zoom away from a preset. Focus moves and
// stops do not, and the preset move sets a name of its own.
bool ClearsPositionName(int32_t code) {
  switch (code) {
    case 19: case 20: case 34: case 37: case 38: case 40: case 41: case 47: case 48: return true;
    default: return false;
  }
}

// Automatic focus, 46, is not in this list, although its serial counterpart 24 counts as a serial
// stop.
bool IsHttpStopCode(int32_t code) { return code == 39 || code == 42 || code == 45 || code == 49; }

std::optional<DeviceRequest> TranslateCameraRequest(CameraGroup group, const CameraCommand& request,
                                                    const TriggerSpeeds& speeds, const CameraPresetTable& presets,
                                                    const TranslateOptions& options) {
  switch (group) {
    case CameraGroup::kSerial: return SerialRequest(request, speeds);
    case CameraGroup::kDegree:
    case CameraGroup::kStep:
    case CameraGroup::kPin: return HttpRequest(group, request, speeds, presets, options);
    case CameraGroup::kNone: break;
  }
  return std::nullopt;
}

}  // namespace tuvo
