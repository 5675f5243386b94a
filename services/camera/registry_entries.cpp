/*
 * Fills plain structs from the setting tree through the lenient readers. Each function resets its
 * output, reads the one name the entry cannot do without, and returns false with a reason if that
 * is missing, so after a failure the struct is only partly filled. A rule refers to its alarm and
 * camera by name; both are looked up in their lists and their nodes copied in, so a rule entry can
 * be used without the tree.
 */
#include "services/camera/registry_entries.h"

#include <algorithm>

#include "services/camera/registry_values.h"

namespace tuvo::camera {

bool ReadCameraControlEntry(const UtilValues& tree, int32_t id, CameraControlEntry& out, std::string& error) {
  out = CameraControlEntry{};
  out.controlNode = TextOr(tree, id, "live/control/targetNode");
  if (out.controlNode.empty()) {
    error = "no control Name";
    return false;
  }
  const std::string interfaceName = TextOr(tree, id, "live/control/interface");
  if (!interfaceName.empty()) out.controlInterface = interfaceName;
  out.cameraName = TextOr(tree, id, "name");
  out.liveNode = TextOr(tree, id, "live/video/targetNode");
  // The camera's own three values when it names a mode, else the service's.
  const std::string own = TextOr(tree, id, "live/control/exclusionControl/mode");
  // Entry and path prefix switch together, so mode, time-out and event switch come from one place
  // and are not mixed. A camera that sets only a mode gets time-out -1 and no events, even where
  // the service says 30 and true.
  const int32_t from = own.empty() ? -1 : id;
  const char* base = own.empty() ? "/serviceInfo/exclusionControl/" : "live/control/exclusionControl/";
  out.mode = TextOr(tree, from, (std::string(base) + "mode").c_str());
  out.timeout = ReadLong(tree, from, (std::string(base) + "timeout").c_str()).value_or(-1);
  out.sendEvents = ReadBool(tree, from, (std::string(base) + "sendCameraControlEvent").c_str()).value_or(false);
  // The levels come from the service even when the camera names its own mode; absent values keep
  // the struct's 0 and 100.
  out.levelMin = ReadLong(tree, -1, "/serviceInfo/exclusionControl/levelMin").value_or(out.levelMin);
  out.levelMax = ReadLong(tree, -1, "/serviceInfo/exclusionControl/levelMax").value_or(out.levelMax);
  // A minimum of 5 with a maximum of 3 becomes 5 to 5. std::clamp on a claimed level is undefined
  // when the bounds are reversed.
  out.levelMax = std::max(out.levelMin, out.levelMax);
  return true;
}

bool ReadAlarmRuleEntry(const UtilValues& tree, int32_t id, AlarmRuleEntry& out, std::string& error) {
  out = AlarmRuleEntry{};
  out.alarmName = TextOr(tree, id, "alarmName");
  if (out.alarmName.empty()) {
    error = "no alarmName";
    return false;
  }
  const int32_t alarm = FindEntry(tree, "/alarmList", "name", out.alarmName);
  if (alarm < 0) {
    error = "not founf alarmName";
    return false;
  }
  // The setup program does not write the interface; alarm sources serve
  // "control.event".
  out.alarmInterface = TextOr(tree, alarm, "interface");
  if (out.alarmInterface.empty()) out.alarmInterface = "control.event";
  out.alarmNode = TextOr(tree, alarm, "targetNode");
  out.cameraName = TextOr(tree, id, "cameraName");
  if (out.HasCamera()) {
    const int32_t camera = FindEntry(tree, "/cameraList", "name", out.cameraName);
    if (camera < 0) {
      error = "not founf cameraName";
      return false;
    }
    out.liveNode = TextOr(tree, camera, "live/video/targetNode");
    out.liveInterface = TextOr(tree, camera, "live/video/interface");
    if (out.liveInterface.empty()) out.liveInterface = "stream.video.jpeg";
    out.audioNode = TextOr(tree, camera, "live/audio/targetNode");
    out.loopbackNode = TextOr(tree, camera, "live/audioLoopback/targetNode");
    // Only whether the period is positive is kept: 5 gives true, 0 or no value gives false.
    out.preRecord = ReadLong(tree, camera, "recording/preRecPeriod").value_or(0) > 0;
  }
  out.recFrameRate = ReadLong(tree, id, "rec/framerate").value_or(0);
  out.recPeriod = ReadLong(tree, id, "rec/period").value_or(0);
  out.recMode = TextOr(tree, id, "rec/mode");
  // Limited before the conversion, so the result fits 32 bits: 86400 s gives 86400000 ms, 10 gives
  // 10000 and -5 gives 0.
  const int64_t seconds = std::clamp<int64_t>(ReadLong(tree, id, "period").value_or(0), 0, 86400);
  out.displayMs = static_cast<int32_t>(seconds * 1000);
  out.positionName = TextOr(tree, id, "control/positionName");
  if (out.positionName == "-") out.positionName.clear();  // the setup program's "none"
  out.controlPeriod = ReadLong(tree, id, "control/period").value_or(0);
  out.areaName = TextOr(tree, id, "view/areaName");
  out.viewName = TextOr(tree, id, "view/viewName");
  return true;
}

}  // namespace tuvo::camera
