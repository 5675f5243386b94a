// The camera registry's three lists: cameras (with their positions), the
// alarm inputs it watches and the alarm events, both directions.
#include "setup/core/device_models.h"
#include "setup/core/property_transfer.h"

namespace tuvo::setup {
namespace {

constexpr const char* kControlPrefix = "tuvo.control.camera[0]/";

// The alarm list's channel numbers of the working database: motion
// detections share the input numbers.
int AdjustAlarmChannel(const std::string& type, int alarmCh) {
  const DeviceModel* model = FindDeviceModel(type);
  if (model == nullptr || model->kind == DeviceKind::kIoModule) return alarmCh;
  // On a four-channel encoder the numbers 5 to 8 are motion detections and become 1 to 4, so 6
  // turns into 2. The other models below have a single one, number 3, which becomes 1. The alarm
  // type then tells an input from a motion detection with the same number.
  if (model->kind == DeviceKind::kEncoder4) return alarmCh >= 5 && alarmCh <= 8 ? alarmCh - 4 : alarmCh;
  return alarmCh == 3 ? 1 : alarmCh;
}

}  // namespace

// Reads cameras, then alarms, then events. The order matters because an event holds only names,
// and its units are looked up in the ALARM_TB and CAMERA_TB rows already there. The I/O modules'
// alarms are added by InputDevice, so that has to run earlier for their events to find them. Rows
// are only added here, never cleared.
int CPropertyTransfer::InputCamera() {
  if (!Open(kCamera)) return 1;
  const int cameras = Children("/cameraList");
  for (int i = 0; i < cameras; ++i) {
    const std::string c = Element("/cameraList", "camera", i);
    CMaralSDB::Camera cam;
    cam.cameraName = Text(c + "/name");
    cam.cameraType = Text(c + "/live/control/type");
    const std::string video = Text(c + "/live/video/targetNode");
    if (!video.empty()) {
      int unit = 0;
      int channel = 0;
      ParseChannelNode(video, cam.unitType, unit, channel);
      // Nodes count units and channels from 0, the database from 1: unit 0, channel 2 is stored as
      // unitId 1, liveCh 3.
      cam.unitId = unit + 1;
      cam.liveCh = channel + 1;
    }
    // Only the presence of an audio node counts. Its channel is not kept, because OutputCamera
    // writes fixed channel numbers for audio.
    cam.audioCh = Text(c + "/live/audio/targetNode").empty() ? 0 : 1;
    cam.audioInCh = Text(c + "/live/audioIn/targetNode").empty() ? 0 : 1;
    const std::string control = Text(c + "/live/control/targetNode");
    if (!control.empty()) {
      std::string ignoredType;
      int ignoredUnit = 0;
      int channel = 0;
      // Control nodes have a prefix of their own. The type and unit found there are dropped, since
      // the camera's unit comes from its video node. Adding 1 to the channel keeps 0 free to mean
      // "no control channel", which is what OutputCamera tests for.
      ParsePrefixed(control, kControlPrefix, ignoredType, ignoredUnit, channel);
      cam.ctrlCh = channel + 1;
    }
    cam.size = Text(c + "/live/video/framesize") == "qvga" ? 1 : 0;
    cam.fps = Long(c + "/live/video/framerate");
    cam.contRecFps = Long(c + "/recording/contRecFramerate");
    // The settings hold no on/off flag for recording, so it is derived: a rate of 0 means off.
    // Pre-recording needs a rate and a period, so a rate of 5 with a period of 0 counts as off.
    cam.contRec = cam.contRecFps != 0 ? 1 : 0;
    cam.preRecFps = Long(c + "/recording/preRecFramerate");
    cam.preRecTime = Long(c + "/recording/preRecPeriod");
    cam.preRec = cam.preRecFps != 0 && cam.preRecTime != 0 ? 1 : 0;
    const std::string mode = Text(c + "/live/video/transmissionMode");
    // The comparison is exact, including the capital M. Any other text becomes 0, which
    // OutputCamera writes back as an empty mode.
    cam.trMode = mode == "highSpeed" ? 1 : mode == "Multicast" ? 2 : 0;
    cam.mcIP = Text(c + "/live/video/multicastIp");
    cam.mcPort = Long(c + "/live/video/multicastPort");
    cam.exBtn = Bool(c + "/live/control/exControl") ? 1 : 0;
    cam.exName = Text(c + "/live/control/exName");
    cam.exCommand = Text(c + "/live/control/exCommand");
    db_.InsertCamera(cam);

    const std::string positions = c + "/positionList";
    const int m = Children(positions);
    for (int j = 0; j < m; ++j) {
      const std::string p = Element(positions, "position", j);
      const int id = Long(p + "/id");
      const std::string name = Text(p + "/name");
      const int pan = Long(p + "/pan");
      const int tilt = Long(p + "/tilt");
      const int zoom = Long(p + "/zoom");
      const std::string unitName = UnitName(cam.unitType, cam.unitId);
      // A position refers to its camera by unit name and camera name, not by id. That is why a
      // rename of either has to be carried into POSITION_TB.
      db_.Query("INSERT INTO POSITION_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, 0)",
                {unitName, cam.cameraName, name, id, pan, tilt, zoom}, 0);
    }
  }
  ProgressStep("RES_SV_CAMERA");

  const int alarms = Children("/alarmList");
  for (int i = 0; i < alarms; ++i) {
    const std::string a = Element("/alarmList", "alarm", i);
    const std::string name = Text(a + "/name");
    const std::string node = Text(a + "/targetNode");
    // An alarm without a node belongs to no unit or channel, so no row could be keyed for it.
    if (node.empty()) continue;
    std::string type;
    int unit = 0;
    int channel = 0;
    ParseChannelNode(node, type, unit, channel);
    const int alarmCh = AdjustAlarmChannel(type, channel + 1);
    const std::string trigger = Text(a + "/trigger");
    const int alarmType = trigger == "motion" ? 1 : 0;
    // A motion detection has no contact, so its sense is -1, a value the exports never write as
    // "make" or "break". For inputs, everything except "break" counts as "make".
    const int alarmSense = trigger == "motion" ? -1 : trigger == "break" ? 1 : 0;
    const int through = Long(a + "/minInterval");
    // The I/O modules' inputs come from their own service's settings.
    if (type != "ADAM") db_.InsertAlarm(type, unit + 1, alarmCh, alarmType, alarmSense, through, name);
  }
  ProgressStep("RES_SV_CAMERA");

  const int events = Children("/alarmEventList");
  for (int i = 0; i < events; ++i) {
    const std::string e = Element("/alarmEventList", "alarmEvent", i);
    const std::string alarmName = Text(e + "/alarmName");
    const std::string cameraName = Text(e + "/cameraName");
    const int alarmTime = Long(e + "/period");
    std::string position = Text(e + "/control/positionName");
    // The settings may hold "-" for "no position"; the database holds empty text for it, and the
    // export writes that empty text.
    if (position == "-") position.clear();
    const int posTime = Long(e + "/control/period");
    const int fps = Long(e + "/rec/framerate");
    const int recTime = Long(e + "/rec/period");
    const std::string area = Text(e + "/view/areaName");
    const std::string view = Text(e + "/view/viewName");

    db_.Query("SELECT * FROM ALARM_TB WHERE alarmName=?", {alarmName}, 0);
    // Must be worked out before the next query, which overwrites slot 0. An alarm name without a
    // row reads as type "" and id 0, and the event is still inserted.
    const std::string alarmUnit = UnitName(db_.GetValue(0, "unitType", 0), db_.GetInt(0, "unitId", 0));
    db_.Query("SELECT * FROM CAMERA_TB WHERE cameraName=?", {cameraName}, 0);
    const std::string cameraUnit = UnitName(db_.GetValue(0, "unitType", 0), db_.GetInt(0, "unitId", 0));
    db_.Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)",
              {alarmUnit, alarmName, cameraUnit, cameraName, position, recTime, alarmTime, 0, fps, area, view, posTime},
              0);
  }
  Close();
  return 0;
}

// Rebuilds the three lists from the tables, so entries no longer in the database disappear from
// the settings. Ids and channels go back from counting from 1 to counting from 0. The result is
// that of SaveAndClose, or 1 when the registry cannot be opened.
int CPropertyTransfer::OutputCamera() {
  if (!Open(kCamera)) return 1;
  EmptyList("/cameraList");
  EmptyList("/alarmList");
  EmptyList("/alarmEventList");

  db_.Query("SELECT * FROM CAMERA_TB ORDER BY assignNo ASC", 0);
  const int cameras = db_.GetRowCount(0);
  for (int i = 0; i < cameras; ++i) {
    const std::string c = Append("/cameraList", "camera", i);
    const std::string type = db_.GetValue(i, "unitType", 0);
    const int unit = db_.GetInt(i, "unitId", 0) - 1;
    const std::string name = db_.GetValue(i, "cameraName", 0);
    SetText(c + "/name", name);
    SetText(c + "/live/video/targetNode", GetChannelNode(type, unit, db_.GetInt(i, "liveCh", 0) - 1));
    SetText(c + "/live/video/framesize", db_.GetInt(i, "size", 0) != 0 ? "qvga" : "vga");
    SetNumber(c + "/live/video/framerate", db_.GetInt(i, "fps", 0));
    const int trMode = db_.GetInt(i, "trMode", 0);
    SetText(c + "/live/video/transmissionMode", trMode == 1 ? "highSpeed" : trMode == 2 ? "Multicast" : "");
    SetText(c + "/live/video/multicastIp", db_.GetValue(i, "mcIP", 0));
    SetNumber(c + "/live/video/multicastPort", db_.GetInt(i, "mcPort", 0));
    // Channels 10, 11 and 12 are the same ids OutputDevice writes to the unit's "g711ChList", so
    // both places must change together. The audio input needs two nodes, its own and the loopback.
    if (db_.GetInt(i, "audioCh", 0) != 0) SetText(c + "/live/audio/targetNode", GetChannelNode(type, unit, 10));
    if (db_.GetInt(i, "audioInCh", 0) != 0) {
      SetText(c + "/live/audioIn/targetNode", GetChannelNode(type, unit, 11));
      SetText(c + "/live/audioLoopback/targetNode", GetChannelNode(type, unit, 12));
    }
    const int ctrlCh = db_.GetInt(i, "ctrlCh", 0);
    if (ctrlCh != 0) {
      SetText(c + "/live/control/targetNode", GetChannelNode(type, unit, ctrlCh - 1));
      SetNumber(c + "/live/control/id", -1);
    }
    SetText(c + "/live/control/type", db_.GetValue(i, "cameraType", 0));
    SetFlag(c + "/live/control/exControl", db_.GetInt(i, "exBtn", 0) != 0);
    SetText(c + "/live/control/exName", db_.GetValue(i, "exName", 0));
    SetText(c + "/live/control/exCommand", db_.GetValue(i, "exCommand", 0));
    SetNumber(c + "/recording/contRecFramerate", db_.GetInt(i, "contRecFps", 0));
    SetNumber(c + "/recording/preRecFramerate", db_.GetInt(i, "preRecFps", 0));
    SetNumber(c + "/recording/preRecPeriod", db_.GetInt(i, "preRecTime", 0));

    // Uses slot 1 because slot 0 still holds the camera list that the outer loop is walking. The
    // match is by camera name alone, so it relies on camera names being unique.
    db_.Query("SELECT * FROM POSITION_TB WHERE cameraName=? ORDER BY positionId ASC", {name}, 1);
    for (int j = 0; j < db_.GetRowCount(1); ++j) {
      const std::string p = Append(c + "/positionList", "position", j);
      SetNumber(p + "/id", db_.GetInt(j, "positionId", 1));
      SetText(p + "/name", db_.GetValue(j, "positionName", 1));
      SetNumber(p + "/pan", db_.GetInt(j, "pan", 1));
      SetNumber(p + "/tilt", db_.GetInt(j, "tilt", 1));
      SetNumber(p + "/zoom", db_.GetInt(j, "zoom", 1));
    }
  }
  ProgressStep("RES_SV_CAMERA");

  db_.Query("SELECT * FROM ALARM_TB ORDER BY unitId, alarmType, alarmCh, no ASC", 0);
  for (int i = 0; i < db_.GetRowCount(0); ++i) {
    const std::string a = Append("/alarmList", "alarm", i);
    const std::string type = db_.GetValue(i, "unitType", 0);
    const int alarmType = db_.GetInt(i, "alarmType", 0);
    // Inputs only go back to counting from 0: alarmCh 2 becomes channel 1. Motion detections share
    // those numbers in the database, so a per-model offset moves them back to their own channels,
    // undoing AdjustAlarmChannel.
    const int offset = alarmType != 0 ? MotionIdOffset(type) : -1;
    SetText(a + "/name", db_.GetValue(i, "alarmName", 0));
    SetText(a + "/targetNode", GetChannelNode(type, db_.GetInt(i, "unitId", 0) - 1, db_.GetInt(i, "alarmCh", 0) + offset));
    const int sense = db_.GetInt(i, "alarmSense", 0);
    if (alarmType != 0) {
      SetText(a + "/trigger", "motion");
    } else if (sense == 0 || sense == 1) {
      SetText(a + "/trigger", sense == 0 ? "make" : "break");
    }
    SetNumber(a + "/minInterval", db_.GetInt(i, "throughTime", 0));
  }
  ProgressStep("RES_SV_CAMERA");

  // The column "no" comes last as a tie-break, so events with equal names keep a fixed order from
  // one export to the next.
  db_.Query("SELECT * FROM ALARM_EVENT_TB ORDER BY alarmName, cameraName, positionName, no ASC", 0);
  for (int i = 0; i < db_.GetRowCount(0); ++i) {
    const std::string e = Append("/alarmEventList", "alarmEvent", i);
    SetText(e + "/alarmName", db_.GetValue(i, "alarmName", 0));
    SetText(e + "/cameraName", db_.GetValue(i, "cameraName", 0));
    SetNumber(e + "/period", db_.GetInt(i, "alarmTime", 0));
    SetText(e + "/control/positionName", db_.GetValue(i, "positionName", 0));
    SetNumber(e + "/control/period", db_.GetInt(i, "posTime", 0));
    SetText(e + "/rec/mode", "nop");
    SetNumber(e + "/rec/framerate", db_.GetInt(i, "fps", 0));
    SetNumber(e + "/rec/period", db_.GetInt(i, "recTime", 0));
    SetText(e + "/view/areaName", db_.GetValue(i, "areaName", 0));
    SetText(e + "/view/viewName", db_.GetValue(i, "viewName", 0));
  }
  return SaveAndClose();
}

}  // namespace tuvo::setup
