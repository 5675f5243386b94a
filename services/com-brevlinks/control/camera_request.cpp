/*
 * Turns the parameters of a control message into a self-contained CameraRequest, and turns its
 * command, name and words into the numbers the worker switches on. ReadCameraRequest only copies,
 * so a missing or malformed parameter stays an empty optional and rejecting it is left to the job.
 * JobOf picks that job from the command and name. The action functions are applied later, when the
 * trigger job reads the movement words. Nothing here keeps state.
 */
#include "services/com-brevlinks/control/camera_request.h"

#include <charconv>

#include "services/device-family/control/control_values.h"

namespace tuvo::brevlinks {
namespace {

// A number, or nullopt when missing or not a whole decimal number in range.
std::optional<int32_t> Number(const UtilValues& values, const char* path) {
  const std::optional<std::string> text = ReadText(values, path);
  if (!text) return std::nullopt;
  int32_t value = 0;
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // The whole text must be consumed: "12a", "+5" and values beyond 32 bits give nullopt, while
  // "-5" is accepted, because from_chars takes a leading minus but no plus.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

int32_t Action(const std::optional<std::string>& word, const char* one, const char* two) {
  if (!word) return -1;
  if (*word == "stop") return 0;
  if (*word == "+" || *word == one) return 1;
  if (*word == "-" || *word == two) return 2;
  return -1;
}

}  // namespace

CameraRequest ReadCameraRequest(const UtilValues& values, const std::string& command, const std::string& name) {
  CameraRequest r;
  r.command = command;
  r.name = name;
  // pan, tilt and zoom are read twice, here as numbers for positioning and below as words for the
  // trigger: "left" leaves pan empty but fills panMove, while "4500" fills both.
  r.pan = Number(values, "/param/pan");
  r.tilt = Number(values, "/param/tilt");
  r.zoom = Number(values, "/param/zoom");
  r.num = Number(values, "/param/num");
  r.alarmOut = Number(values, "/param/alarmOut");
  r.speed = Number(values, "/param/speed");
  r.time = Number(values, "/param/time");
  r.autoMode = ReadText(values, "/param/autoMode");
  r.panMove = ReadText(values, "/param/pan");
  r.tiltMove = ReadText(values, "/param/tilt");
  r.zoomMove = ReadText(values, "/param/zoom");
  r.irisMove = ReadText(values, "/param/iris");
  r.focusMove = ReadText(values, "/param/focus");
  return r;
}

CameraJob JobOf(const std::string& command, const std::string& name) {
  if (command == "SET") {
    if (name == "ptz_abs" || name == "direction") return kJobPanTilt;
    if (name == "lens") return kJobZoom;
    if (name == "lens.iris" || name == "lens.focus" || name == "function") return kJobFunction;
    if (name == "position") return kJobPreset;
  } else if (command == "GET") {
    if (name == "direction" || name == "pan_abs" || name == "direction.pan" || name == "tilt_abs" ||
        name == "direction.tilt") {
      return kJobGetPanTilt;
    }
    if (name == "zoom_abs" || name == "lens.zoom") return kJobGetZoom;
    if (name == "lens.iris" || name == "lens.focus") return kJobLensQuery;
    if (name == "position") return kJobPositionQuery;
  } else if (command == "EXECUTE") {
    if (name == "trigger") return kJobTrigger;
  }
  return kJobNone;
}

int32_t PanAction(const std::optional<std::string>& w) { return Action(w, "left", "right"); }
int32_t TiltAction(const std::optional<std::string>& w) { return Action(w, "down", "up"); }
int32_t ZoomAction(const std::optional<std::string>& w) { return Action(w, "wide", "tele"); }
int32_t IrisAction(const std::optional<std::string>& w) { return Action(w, "open", "close"); }

int32_t FocusAction(const std::optional<std::string>& w) {
  if (!w) return -1;
  if (*w == "stop") return 0;
  // The signs run the other way round than in Action: here "+" is 2 and "-" is 1.
  if (*w == "+" || *w == "far") return 2;
  if (*w == "-" || *w == "near") return 1;
  if (*w == "auto") return 3;
  return -1;
}

int32_t AutoModeOf(const std::string& w) {
  // The numbers double as offsets: Function adds them to command type 26, so "patrol" goes out as
  // type 28.
  if (w == "pan") return 1;
  if (w == "patrol") return 2;
  if (w == "sequence") return 3;
  return 0;
}

}  // namespace tuvo::brevlinks
