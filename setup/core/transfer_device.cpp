// One device communication service's unit list: imported into UNIT_TB (and
// the I/O modules' inputs into ALARM_TB), exported from UNIT_TB, CAMERA_TB
// and ALARM_TB (the I/O modules' from UNIT_TB and their inputs in ALARM_TB).
#include "setup/core/device_models.h"
#include "setup/core/property_transfer.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {
namespace {

template <size_t N>
void SetMark(std::array<bool, N>& marks, int number) {
  // Numbers count from 1 and the array from 0. With four marks, 4 sets the last one, while 0 and 5
  // are ignored, so an odd id in the settings cannot write outside the array.
  if (number >= 1 && number <= static_cast<int>(N)) marks[number - 1] = true;
}

// A unit row of UNIT_TB, copied out: the export's later queries reuse the
// result slot.
struct Unit {
  int id;
  std::string name, ip, mac, user, password;
};

std::vector<Unit> UnitsOf(CMaralSDB& db, const std::string& type) {
  std::vector<Unit> units;
  db.Query("SELECT * FROM UNIT_TB WHERE unitType=? ORDER BY unitId ASC", {type}, 0);
  for (int r = 0; r < db.GetRowCount(0); ++r) {
    units.push_back({db.GetInt(r, "unitId", 0), db.GetValue(r, "unitName", 0), db.GetValue(r, "ipAddress", 0),
                     db.GetValue(r, "macAddress", 0), db.GetValue(r, "userName", 0), db.GetValue(r, "password", 0)});
  }
  return units;
}

}  // namespace

// Adds one UNIT_TB row per unit of the service. The channels found are only collected as marks for
// the unit's info text, except for I/O modules, whose inputs also become ALARM_TB rows. The alarms
// of other devices come from the camera registry through InputCamera.
int CPropertyTransfer::InputDevice(const std::string& type, const std::string& service) {
  if (!Open(service)) return 1;
  const DeviceModel* model = FindDeviceModel(type);
  const bool io = model != nullptr && model->kind == DeviceKind::kIoModule;
  const bool encoder = model != nullptr && model->kind == DeviceKind::kEncoder4;
  const int units = Children("/unitList");
  for (int i = 0; i < units; ++i) {
    const std::string u = Element("/unitList", "unit", i);
    const int unitId = Long(u + "/id") + 1;
    // Declared inside the loop so that no unit inherits the channels of the one before.
    ChannelMarks marks;
    if (!io) {
      const int videos = Children(u + "/jpegChList");
      for (int k = 0; k < videos; ++k) SetMark(marks.video, Long(Element(u + "/jpegChList", "jpegCh", k) + "/id") + 1);
    }
    const int alarms = Children(u + "/alarmChList");
    for (int k = 0; k < alarms; ++k) {
      const std::string a = Element(u + "/alarmChList", "alarmCh", k);
      const int id = Long(a + "/id");
      if (io) {
        SetMark(marks.io, id + 1);
        const int sense = Text(a + "/trigger") == "break" ? 1 : 0;
        // Stored under the literal type "ADAM", the same one InputCamera leaves out, so each of
        // these inputs is inserted by one of the two imports only.
        db_.InsertAlarm("ADAM", unitId, id + 1, 0, sense, Long(a + "/minInterval"), Text(a + "/name"));
      } else if (encoder) {
        if (id >= 0 && id <= 3) SetMark(marks.alarm, id + 1);
        // Encoder ids 0 to 3 are inputs and 4 to 7 motion detections, so id 5 marks motion 2. The
        // other devices have inputs 0 and 1 and one motion detection at id 2. This matches the
        // numbering in InputCamera.
        if (id >= 4 && id <= 7) SetMark(marks.motion, id - 3);
      } else {
        if (id == 0 || id == 1) SetMark(marks.alarm, id + 1);
        if (id == 2) SetMark(marks.motion, 1);
      }
    }
    const std::string info =
        io ? MakeIoInfo(marks, texts_) : encoder ? MakeEncoderInfo(marks, texts_) : MakeCameraInfo(marks, texts_);
    db_.InsertUnit(type, unitId, Text(u + "/name"), Text(u + "/ip"), Text(u + "/mac"), Text(u + "/userName"),
                   Text(u + "/password"), info);
  }
  Close();
  return 0;
}

// A new element of "/unitList" at `index` with what every device service
// reads of a unit; its path.
std::string CPropertyTransfer::AppendUnit(int index, int unitId, const std::string& name, const std::string& ip,
                                          const std::string& password) {
  const std::string u = Append("/unitList", "unit", index);
  // Undoes the +1 of InputDevice. The id must be in place before RestoreElement runs, because kept
  // units are matched by it.
  SetNumber(u + "/id", unitId - 1);
  SetText(u + "/name", name);
  SetText(u + "/ip", ip);
  SetText(u + "/password", password);  // the device needs it in the clear
  return u;
}

// The highest rate any recording use of the camera in row `row` of slot 0
// needs; the other tables are read through slot 1.
int CPropertyTransfer::FrameRate(int row) {
  // Example: with a live rate of 10, continuous recording on at 15, pre-recording off at 30 and an
  // alarm event at 20, the result is 20. The 30 does not count because its flag is off.
  int rate = db_.GetInt(row, "fps", 0);
  const auto raise = [&rate](int value) {
    if (value > rate) rate = value;
  };
  if (db_.GetInt(row, "contRec", 0) == 1) raise(db_.GetInt(row, "contRecFps", 0));
  if (db_.GetInt(row, "preRec", 0) == 1) raise(db_.GetInt(row, "preRecFps", 0));
  const std::string name = db_.GetValue(row, "cameraName", 0);
  db_.Query("SELECT * FROM SYSTEM_TB", 1);
  raise(db_.GetInt(0, "recFps", 1));
  // Without a matching row MAX gives NULL, which reads as 0 and leaves the rate as it is.
  db_.Query("SELECT MAX(fps) FROM ALARM_EVENT_TB WHERE cameraName=?", {name}, 1);
  raise(db_.GetInt(0, "MAX(fps)", 1));
  db_.Query("SELECT MAX(fps) FROM SCHEDULE_TB WHERE schType='rec' AND schName=?", {name}, 1);
  raise(db_.GetInt(0, "MAX(fps)", 1));
  return rate;
}

// Writes the service's unit list anew from the tables. For each unit it asks for one possible
// channel after another and appends an element only for those in use. Every query overwrites slot
// 0, so a row's values have to be read before the next one.
int CPropertyTransfer::OutputDevice(const std::string& type, const std::string& service) {
  if (!Open(service)) return 1;
  const DeviceModel* model = FindDeviceModel(type);
  // Has to come before EmptyList, which removes the very elements whose extra values are to be
  // kept.
  const KeptElements kept = KeepElements("/unitList", "id");
  EmptyList("/unitList");
  const std::vector<Unit> units = UnitsOf(db_, type);
  const int motionOffset = MotionIdOffset(type);
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& unit = units[i];
    const std::string u = AppendUnit(static_cast<int>(i), unit.id, unit.name, unit.ip, unit.password);
    SetText(u + "/mac", unit.mac);
    SetText(u + "/userName", unit.user);

    int k = 0;
    for (int liveCh = 1; liveCh <= 4; ++liveCh) {
      db_.Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=? AND liveCh=?", {type, unit.id, liveCh}, 0);
      // Needs exactly one camera on the channel; none or several write nothing. The index k moves
      // only when an element is written: cameras on channels 1 and 3 become elements 0 and 1 with
      // ids 0 and 2.
      if (db_.GetRowCount(0) != 1) continue;
      // FrameRate leaves slot 0 alone, so the camera's row can still be read below.
      const int rate = FrameRate(0);
      const std::string j = Append(u + "/jpegChList", "jpegCh", k++);
      SetNumber(j + "/id", liveCh - 1);
      SetText(j + "/name", db_.GetValue(0, "cameraName", 0));
      SetText(j + "/framesize", db_.GetInt(0, "size", 0) != 0 ? "qvga" : "vga");
      SetNumber(j + "/framerate", rate);
      const int trMode = db_.GetInt(0, "trMode", 0);
      // The high-speed group is tested first. A model in the multicast group only gets an empty
      // mode for trMode 1, and a model in neither group, or an unknown one, gets no transmission
      // mode element.
      if (model != nullptr && model->highSpeedGroup) {
        SetText(j + "/transmissionMode", trMode == 1 ? "highSpeed" : trMode == 2 ? "Multicast" : "");
      } else if (model != nullptr && model->multicastGroup) {
        SetText(j + "/transmissionMode", trMode == 2 ? "Multicast" : "");
        SetText(j + "/multicastIp", db_.GetValue(0, "mcIP", 0));
        SetNumber(j + "/multicastPort", db_.GetInt(0, "mcPort", 0));
      }
    }

    int a = 0;
    // Inputs are written before motion detections, and the index runs on through both, so the list
    // has no gaps.
    for (int alarmType = 0; alarmType <= 1; ++alarmType) {
      for (int alarmCh = 1; alarmCh <= 4; ++alarmCh) {
        db_.Query("SELECT * FROM ALARM_TB WHERE unitType=? AND unitId=? AND alarmType=? AND alarmCh=?",
                  {type, unit.id, alarmType, alarmCh}, 0);
        if (db_.GetRowCount(0) != 1) continue;
        const std::string e = Append(u + "/alarmChList", "alarmCh", a++);
        if (alarmType == 0) {
          SetNumber(e + "/id", alarmCh - 1);
          const int sense = db_.GetInt(0, "alarmSense", 0);
          if (sense == 0 || sense == 1) SetText(e + "/trigger", sense == 0 ? "make" : "break");
        } else {
          SetNumber(e + "/id", alarmCh + motionOffset);
          SetText(e + "/trigger", "motion");
        }
        SetNumber(e + "/minInterval", db_.GetInt(0, "throughTime", 0));
      }
    }

    if (model != nullptr && model->audioGroup) {
      int g = 0;
      db_.Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=? AND audioCh=1", {type, unit.id}, 0);
      // One camera with audio gives id 10; one with audio input gives the pair 11 and 12, the
      // channels OutputCamera points its nodes at.
      if (db_.GetRowCount(0) == 1) SetNumber(Append(u + "/g711ChList", "g711Ch", g++) + "/id", 10);
      db_.Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=? AND audioInCh=1", {type, unit.id}, 0);
      if (db_.GetRowCount(0) == 1) {
        SetNumber(Append(u + "/g711ChList", "g711Ch", g++) + "/id", 11);
        SetNumber(Append(u + "/g711ChList", "g711Ch", g++) + "/id", 12);
      }
    }

    if (model != nullptr && model->serialGroup) {
      int s = 0;
      for (int ctrlCh = 1; ctrlCh <= 2; ++ctrlCh) {
        db_.Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=? AND ctrlCh=?", {type, unit.id, ctrlCh}, 0);
        // Unlike the video channels, a serial channel may serve several cameras, so one or more
        // rows will do. The type is taken from the first row.
        if (db_.GetRowCount(0) < 1) continue;
        const std::string p = Append(u + "/serialChList", "serialCh", s++);
        SetNumber(p + "/id", ctrlCh - 1);
        SetText(p + "/type", db_.GetValue(0, "cameraType", 0));
      }
    }
    RestoreElement(u, kept, "id");
  }
  return SaveAndClose();
}

// The I/O modules' service reads its units and their inputs from its own
// settings: without this step a module deleted or an input renamed in the
// setup comes back at the next import. A module's port, time-out and poll
// period have no column and are kept from the old unit with the same id.
int CPropertyTransfer::OutputIoModule(const std::string& type, const std::string& service) {
  if (!Open(service)) return 1;
  const KeptElements kept = KeepElements("/unitList", "id");
  EmptyList("/unitList");
  const std::vector<Unit> units = UnitsOf(db_, type);
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& unit = units[i];
    const std::string u = AppendUnit(static_cast<int>(i), unit.id, unit.name, unit.ip, unit.password);
    // One sorted query is enough here, and nothing in the loop below reuses slot 0, so the rows
    // can be walked directly.
    db_.Query("SELECT * FROM ALARM_TB WHERE unitType=? AND unitId=? AND alarmType=0 ORDER BY alarmCh ASC",
              {type, unit.id}, 0);
    int a = 0;
    for (int r = 0; r < db_.GetRowCount(0); ++r) {
      const int alarmCh = db_.GetInt(r, "alarmCh", 0);
      // The limit is the size of the mark array that InputDevice fills, so the export writes no
      // input that the import could not mark.
      if (alarmCh < 1 || alarmCh > static_cast<int>(ChannelMarks{}.io.size())) continue;
      // The index a counts written elements, not rows, so a skipped row leaves no gap in the list.
      const std::string e = Append(u + "/alarmChList", "alarmCh", a++);
      SetNumber(e + "/id", alarmCh - 1);
      SetText(e + "/name", db_.GetValue(r, "alarmName", 0));
      const int sense = db_.GetInt(r, "alarmSense", 0);
      if (sense == 0 || sense == 1) SetText(e + "/trigger", sense == 0 ? "make" : "break");
      SetNumber(e + "/minInterval", db_.GetInt(r, "throughTime", 0));
    }
    RestoreElement(u, kept, "id");
  }
  return SaveAndClose();
}

}  // namespace tuvo::setup
