// The schedule service's timed recordings: one row per camera schedule in
// the working database, one schedule per recorded channel of the camera in
// the service.
#include "setup/core/device_models.h"
#include "setup/core/property_transfer.h"

namespace tuvo::setup {
namespace {

// Put before the channel node of each exported target and handed to ParsePrefixed on import, so
// both directions depend on this one value.
constexpr const char* kRecPrefix = "tuvo.rec[0]/";

}  // namespace

// Returns 1 when the settings do not open, otherwise 0. The target node is turned back into a
// camera name by a lookup in CAMERA_TB, because the working table refers to cameras by name and
// not by node.
int CPropertyTransfer::InputSchedule() {
  if (!Open(kSchedule)) return 1;
  const int n = Children("/scheduleList");
  for (int i = 0; i < n; ++i) {
    const std::string e = Element("/scheduleList", "schedule", i);
    const std::string start = Text(e + "/startTime");
    const std::string end = Text(e + "/endTime");
    const int repeat = db_.GetDayIndex(CMaralSDB::kDayCodes, Text(e + "/repeat"));
    const std::string termStart = Text(e + "/termStart");
    const std::string termEnd = Text(e + "/termEnd");
    const std::string action = Text(e + "/actionType");
    const std::string target = Text(e + "/targetNode");
    const int fps = Long(e + "/framerate");
    // The audio copies of a camera schedule: the export writes them again.
    if (target.find("/ch[10]") != std::string::npos || target.find("/ch[12]") != std::string::npos) continue;
    std::string type;
    int unit = 0;
    int channel = 0;
    ParsePrefixed(target, kRecPrefix, type, unit, channel);
    // Nodes count units and channels from 0, the table from 1: unit 0, channel 2 is looked up as
    // unitId 1, liveCh 3.
    db_.Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=? AND liveCh=?", {type, unit + 1, channel + 1}, 0);
    const std::string camera = db_.GetValue(0, "cameraName", 0);
    const std::string unitName = UnitName(type, unit + 1);
    db_.Query("INSERT INTO SCHEDULE_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
              {start, end, repeat, termStart, termEnd, action, unitName, camera, fps}, 0);
  }
  Close();
  return 0;
}

int CPropertyTransfer::OutputSchedule() {
  if (!Open(kSchedule)) return 1;
  EmptyList("/scheduleList");
  db_.Query("SELECT * FROM SCHEDULE_TB ORDER BY termStart, termEnd, repeat, startTime, endTime, schType, schName, no ASC",
            0);
  const int rows = db_.GetRowCount(0);
  // Runs on across the rows, since one row can append up to three entries and each needs the next
  // free index.
  int k = 0;
  for (int r = 0; r < rows; ++r) {
    const std::string code = db_.GetDayString(CMaralSDB::kDayCodes, db_.GetInt(r, "repeat", 0));
    // Result set 1 keeps this lookup apart from the schedule rows, which are still being read from
    // set 0.
    db_.Query("SELECT * FROM CAMERA_TB WHERE cameraName=?", {db_.GetValue(r, "schName", 0)}, 1);
    const std::string type = db_.GetValue(0, "unitType", 1);
    const int unit = db_.GetInt(0, "unitId", 1) - 1;
    const int liveCh = db_.GetInt(0, "liveCh", 1);
    // A camera with liveCh 3 and both audio columns set yields channels 2, 10 and 12. The last two
    // are the ones InputSchedule skips, so reading such an export back gives one row, not three.
    const struct {
      bool present;
      int channel;
    } targets[] = {{liveCh != 0, liveCh - 1}, {db_.GetInt(0, "audioCh", 1) != 0, 10}, {db_.GetInt(0, "audioInCh", 1) != 0, 12}};
    for (const auto& target : targets) {
      if (!target.present) continue;
      const std::string e = Append("/scheduleList", "schedule", k++);
      SetText(e + "/startTime", db_.GetValue(r, "startTime", 0));
      SetText(e + "/endTime", db_.GetValue(r, "endTime", 0));
      SetText(e + "/repeat", code);
      SetText(e + "/termStart", db_.GetValue(r, "termStart", 0));
      SetText(e + "/termEnd", db_.GetValue(r, "termEnd", 0));
      SetText(e + "/actionType", db_.GetValue(r, "schType", 0));
      SetText(e + "/targetNode", kRecPrefix + GetChannelNode(type, unit, target.channel));
      SetNumber(e + "/framerate", db_.GetInt(r, "fps", 0));
    }
  }
  return SaveAndClose();
}

}  // namespace tuvo::setup
