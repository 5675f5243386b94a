/*
 * Turns a device's settings into database rows and back. Registering asks for address and type,
 * fills a DeviceSettings with defaults and hands it to editDevice; changing fills the same struct
 * from the stored rows first. After OK the summary, the list row and the writes to the unit,
 * camera and alarm tables come from that one struct, between one Begin and Commit. keys_ runs
 * parallel to the list rows, so code that adds or removes a row must do the same to keys_.
 */
#include "setup/dialogs/unit_pages.h"

#include "setup/core/device_models.h"
#include "setup/dialogs/unit_camera_dlg.h"
#include "setup/dialogs/unit_encoder_dlg.h"

namespace tuvo::setup {
namespace {

constexpr bool kEncoder = true;
bool IsEncoder(const std::string& type) { return type == "KD-109"; }

struct McDefault {
  const char* ip;
  int port;
};
// Starting multicast targets of a new encoder, indexed by the 0-based video input. Each input has
// its own group and port, so the four streams stay apart.
constexpr McDefault kEncoderMulticast[4] = {
    {"239.255.0.1", 50002}, {"239.255.0.3", 50006}, {"239.255.0.6", 50010}, {"239.255.0.11", 50014}};

}  // namespace

void CUnitRegDlg::Build() {
  SetText(T("RES_REG_UNIT"));
  controls_.AddLabel(1155, T("RES_IPADDRESS"), {12, 14, 110, 36});
  controls_.AddEdit(kIpAddress, {112, 12, 296, 36});
  controls_.AddLabel(1164, T("RES_UNITTYPE"), {12, 46, 110, 68});
  // Accepted looks the chosen type up by its combo index, so types_ must hold the same entries in
  // the same order as the combo box.
  types_ = {"KD-101", "KD-102", "KD-103", "KD-104", "KD-105", "KD-106", "KD-107", "KD-108", "KD-109",
            "KD-110", "KD-111", "KD-112", "KD-113", "KD-114"};
  // One product's text table offers the KD-115 as well.
  if (T("RES_APP_VERINFO") == "Maral Setup のバージョン情報...") types_.push_back("KD-115");
  types_.insert(types_.end(), {"KD-116", "KD-117"});
  controls_.AddCombo(kType, types_, {112, 44, 296, 68});
  AddOkCancel({112, 86, 202, 110}, {208, 86, 298, 110}, T("RES_NEXT"));
}

// Returns the text key of the first failed test, or an empty string to accept. The empty address
// is tested first to get its own message, and the database is asked only about a well-formed
// address.
std::string CUnitRegDlg::Check() {
  const std::string ip = controls_.Text(kIpAddress);
  if (ip.empty()) return "RES_ERR_IP";
  if (CMaralSDB::CheckIpAddress(ip) != 0) return "RES_ERR_IP_STRUCTURE";
  if (app_.GetDB().CountUnitsByIp(ip) != 0) return "RES_ERR_IP_EXIST";
  return {};
}

void CUnitRegDlg::Accepted() {
  if (ipResult_ != nullptr) *ipResult_ = controls_.Text(kIpAddress);
  // A negative index would not be a valid position in types_; the type target then keeps its
  // value.
  const int index = controls_.ComboIndex(kType);
  if (typeResult_ != nullptr && index >= 0) *typeResult_ = types_[static_cast<size_t>(index)];
}

CUnitListDlg::CUnitListDlg(SetupPorts& app) : SetupPage(app) {
  // d is assigned only after OK, so a cancelled dialog leaves the caller's settings as they were.
  // The function captures this and must not outlive the page.
  editDevice = [this](DeviceSettings& d) {
    if (IsEncoder(d.unitType)) {
      CUnitEncoderDlg dialog(app_, d);
      if (runDialog(dialog) != SetupDialog::kIdOk) return false;
      d = dialog.d;
      return true;
    }
    CUnitCameraDlg dialog(app_, d);
    if (runDialog(dialog) != SetupDialog::kIdOk) return false;
    d = dialog.d;
    return true;
  };
}

// The index is the pair's position in the encoder's list. The single-channel list has no fourth
// pair, so later pairs move up by one: KR-301 (i = 5) gives 5 for an encoder and 4 otherwise,
// while KP-210 (i = 3) gives 3 or -1.
int CUnitListDlg::SerialIndex(const std::string& type, bool encoder) {
  // Both names of a pair share one list position, so a stored type of either name finds the same
  // entry.
  const std::pair<const char*, const char*> pairs[] = {{"KP-202", "KP-209"}, {"KP-204", "KP-207"},
                                                       {"KP-203", "KP-206"}, {"KP-205", "KP-210"},
                                                       {"KP-201", "KP-208"}, {"KR-301", "KR-301"}};
  for (int i = 0; i < 6; ++i) {
    if (type != pairs[i].first && type != pairs[i].second) continue;
    if (encoder) return i;
    if (i == 3) return -1;  // the single-channel list lacks this pair
    return i > 3 ? i - 1 : i;
  }
  return -1;
}

void CUnitListDlg::Build() {
  // Modify sets columns 1, 2 and 4 by number, and the AddRow calls fill the columns in this order;
  // a changed column order must be carried there too.
  BuildStandard(1163, "RES_LIST_UNIT", kList, {12, 42, 12 + 770, 42 + 502},
                {{"No.", 35}, {T("RES_UNITNAME"), 160}, {T("RES_IPADDRESS"), 100}, {T("RES_UNITTYPE"), 89},
                 {T("RES_INFO"), 360}});
  UpdateList();
}

void CUnitListDlg::UpdateList() {
  List().Clear();
  keys_.clear();
  // Rows and keys_ are rebuilt in the same loop, so row i and keys_[i] stay the same unit.
  // Ordering by unitId puts newly registered units last, where Register appends them as well.
  Db().Query("SELECT * FROM UNIT_TB ORDER BY unitId ASC", 0);
  for (int i = 0; i < Db().GetRowCount(0); ++i) {
    List().AddRow({"", Db().GetValue(i, "unitName", 0), Db().GetValue(i, "ipAddress", 0),
                   Db().GetValue(i, "unitType", 0), Db().GetValue(i, "chInfo", 0)});
    keys_.push_back({Db().GetValue(i, "unitType", 0), Db().GetInt(i, "unitId", 0)});
  }
  List().Renumber();
}

// Builds the channel text that goes both into list column 4 and into the unit's stored row; only
// the use flags count.
std::string CUnitListDlg::Summary(const DeviceSettings& d) const {
  ChannelMarks marks;
  for (size_t n = 0; n < 4; ++n) {
    marks.video[n] = d.video[n].use != 0;
    marks.motion[n] = d.motion[n].use != 0;
    marks.alarm[n] = d.alarm[n].use != 0;
  }
  if (IsEncoder(d.unitType)) return MakeEncoderInfo(marks, app_.Texts());
  marks.video[0] = true;  // the single-channel summary always shows its video
  return MakeCameraInfo(marks, app_.Texts());
}

std::pair<int, std::string> CUnitListDlg::CameraOf(const DeviceSettings& d, int n) const {
  if (IsEncoder(d.unitType)) {
    // Serial::channel is 0-based and n is 1-based: with port index 1 in use and its channel 2,
    // input n = 3 yields control channel 2. If both ports name the same input, the first one wins.
    // Control channel 0 means that no port drives the input.
    for (int port = 0; port < 2; ++port) {
      const DeviceSettings::Serial& s = d.serial[static_cast<size_t>(port)];
      if (s.use != 0 && s.channel == n - 1) return {port + 1, s.deviceText};
    }
    return {0, "unknown"};
  }
  // This type takes its camera from a serial port, and port 1 goes before port 2 when both are in
  // use.
  if (d.unitType == "KD-101") {
    if (d.serial[0].use != 0) return {1, d.serial[0].deviceText};
    if (d.serial[1].use != 0) return {2, d.serial[1].deviceText};
    return {0, "unknown"};
  }
  // Other single-channel types are their own camera type on control channel 1, whatever the serial
  // settings hold.
  return {1, d.unitType};
}

void CUnitListDlg::WriteCameras(const DeviceSettings& d, int unitId, bool insert) {
  const int inputs = IsEncoder(d.unitType) ? 4 : 1;
  for (int n = 1; n <= inputs; ++n) {
    const DeviceSettings::Video& v = d.video[static_cast<size_t>(n - 1)];
    // An unused encoder input has no camera row: registration just skips it, a change deletes the
    // row it may have had. A single-channel device does not come here, so its one camera is
    // written even with use at 0.
    if (IsEncoder(d.unitType) && v.use == 0) {
      if (!insert) Db().DeleteCamera(d.unitType, unitId, n);
      continue;
    }
    CMaralSDB::Camera c;
    c.unitType = d.unitType;
    c.unitId = unitId;
    c.liveCh = n;
    c.audioCh = v.audioCh;
    c.audioInCh = v.audioInCh;
    std::tie(c.ctrlCh, c.cameraType) = CameraOf(d, n);
    c.cameraName = IsEncoder(d.unitType) ? v.cameraName : d.unitName;  // a single camera follows the device name
    c.size = IsEncoder(d.unitType) ? v.size : 0;
    // The settings carry no frame rate, so each write stores 10.
    c.fps = 10;
    c.trMode = v.trMode;
    c.mcIP = v.mcIP;
    c.mcPort = v.mcPort;
    if (insert) {
      Db().InsertCamera(c);
    } else {
      Db().UpdateCamera(c);
    }
  }
}

// Writes alarm inputs as alarm type 0 and motion detections as type 1; Load tells them apart by
// that number. Unused entries are skipped on registration and deleted on a change.
void CUnitListDlg::WriteAlarms(const DeviceSettings& d, int unitId, bool insert) {
  const bool encoder = IsEncoder(d.unitType);
  // A change inserts what is missing and updates what is there.
  const auto write = insert ? &CMaralSDB::InsertAlarm : &CMaralSDB::UpdateAlarm;
  const int alarms = encoder ? 4 : 2;
  for (int n = 1; n <= alarms; ++n) {
    const DeviceSettings::Alarm& a = d.alarm[static_cast<size_t>(n - 1)];
    if (a.use != 0) {
      (Db().*write)(d.unitType, unitId, n, 0, a.sense, a.throughTime, a.name);
    } else if (!insert) {
      Db().DeleteAlarm(d.unitType, unitId, n, 0);
    }
  }
  const int motions = encoder ? 4 : 1;
  for (int n = 1; n <= motions; ++n) {
    const DeviceSettings::Motion& m = d.motion[static_cast<size_t>(n - 1)];
    // A registration keeps a motion detection of an unused input; the first change drops it.
    const bool keep = m.use != 0 && (!encoder || insert || d.video[static_cast<size_t>(n - 1)].use != 0);
    // Motion has no sense field, so -1 is passed in its place.
    if (keep) {
      (Db().*write)(d.unitType, unitId, n, 1, -1, m.throughTime, m.name);
    } else if (!insert) {
      Db().DeleteAlarm(d.unitType, unitId, n, 1);
    }
  }
}

void CUnitListDlg::OnRegister() {
  std::string ip, type;
  CUnitRegDlg dialog(app_);
  dialog.SetResultTargets(&ip, &type);
  if (runDialog(dialog) == SetupDialog::kIdOk) Register(ip, type);
  // Tested after a cancelled dialog too. At 64 rows the button goes off; OnDelete turns it on
  // again below that.
  if (List().Count() >= kLimit) controls_.Enable(kRegister, false);
}

void CUnitListDlg::Register(const std::string& ipAddress, const std::string& unitType) {
  DeviceSettings d;
  d.mode = 0;
  d.unitType = unitType;
  d.ipAddress = ipAddress;
  d.userName = "admin";
  // An unknown type has no model, and the password then starts empty.
  const DeviceModel* model = FindDeviceModel(unitType);
  d.password = model != nullptr ? model->defaultPassword : "";
  if (IsEncoder(unitType)) {
    for (size_t n = 0; n < 4; ++n) {
      d.video[n].mcIP = kEncoderMulticast[n].ip;
      d.video[n].mcPort = kEncoderMulticast[n].port;
    }
  } else {
    d.video[0].mcIP = "225.0.1.1";
    d.video[0].mcPort = 49152;
  }
  // Nothing has been stored, listed or numbered up to here, so a cancel needs no undoing. An unset
  // editDevice counts as a cancel.
  if (!editDevice || !editDevice(d)) return;
  app_.SetUnitModified(1);
  const std::string summary = Summary(d);
  List().AddRow({"", d.unitName, d.ipAddress, d.unitType, summary});
  List().Renumber();
  // SetMaxUnitId must have supplied the highest id in use before this: after 7 the new unit gets
  // 8. Deleting does not lower the counter.
  const int id = ++lastUnitId_;
  keys_.push_back({d.unitType, id});
  Db().Begin();
  Db().InsertUnit(d.unitType, id, d.unitName, d.ipAddress, "macDmy", d.userName, d.password, summary);
  WriteCameras(d, id, true);
  WriteAlarms(d, id, true);
  Db().Commit();
  // WriteCameras stored the single camera under the device name, so d.unitName is also the camera
  // name here. The old position 0 under that name is removed before the new one goes in.
  if (unitType == "KD-113" || unitType == "KD-114" || unitType == "KD-115") {
    // These cameras start with their home position.
    Db().Query("DELETE FROM POSITION_TB WHERE cameraName=? AND positionId=0", {d.unitName}, 0);
    Db().Query("INSERT INTO POSITION_TB VALUES (NULL, ?, ?, 'HOME', 0, 0, 0, 0, 0)", {d.unitName, d.unitName}, 0);
  }
}

// The reverse of WriteCameras and WriteAlarms: a row that exists sets use to 1, and an input
// without a row keeps the struct's defaults.
void CUnitListDlg::Load(DeviceSettings& d, const UnitKey& key) {
  CMaralSDB& db = Db();
  // By what identifies the unit: names may repeat or be empty.
  db.Query("SELECT * FROM UNIT_TB WHERE unitType=? AND unitId=?", {key.unitType, key.unitId}, 0);
  d.mode = 1;
  d.unitName = db.GetValue(0, "unitName", 0);
  d.ipAddress = db.GetValue(0, "ipAddress", 0);
  d.userName = db.GetValue(0, "userName", 0);
  d.password = db.GetValue(0, "password", 0);
  d.unitType = db.GetValue(0, "unitType", 0);
  // Read before the next query, which replaces result 0.
  const int unitId = db.GetInt(0, "unitId", 0);
  const bool encoder = IsEncoder(d.unitType);
  db.Query("SELECT * FROM CAMERA_TB WHERE unitType=? AND unitId=?", {d.unitType, unitId}, 0);
  for (int i = 0; i < db.GetRowCount(0); ++i) {
    const int ch = db.GetInt(i, "liveCh", 0);
    // Guards the array index: channels 1 to 4 map to elements 0 to 3, and a single-channel device
    // has only channel 1.
    if (ch < 1 || ch > 4 || (!encoder && ch != 1)) continue;
    DeviceSettings::Video& v = d.video[static_cast<size_t>(ch - 1)];
    v.use = 1;
    v.cameraName = db.GetValue(i, "cameraName", 0);
    if (encoder) v.size = db.GetInt(i, "size", 0);
    v.audioCh = db.GetInt(i, "audioCh", 0);
    v.audioInCh = db.GetInt(i, "audioInCh", 0);
    v.trMode = db.GetInt(i, "trMode", 0);
    v.mcIP = db.GetValue(i, "mcIP", 0);
    v.mcPort = db.GetInt(i, "mcPort", 0);
    const int ctrl = db.GetInt(i, "ctrlCh", 0);
    // 0 stands for an input no port drives; other values outside 1 and 2 have no element in
    // serial.
    if (ctrl != 1 && ctrl != 2) continue;
    const std::string type = db.GetValue(i, "cameraType", 0);
    DeviceSettings::Serial& s = d.serial[static_cast<size_t>(ctrl - 1)];
    s.use = 1;
    s.device = SerialIndex(type, encoder);
    if (encoder) {
      if (s.device >= 0) {
        s.channel = ch - 1;
        s.deviceText = type;
      }
    } else {
      s.deviceText = type;
      // Picks the other port: ctrl 1 gives index 1, ctrl 2 gives index 0. A single-channel device
      // keeps one port in use.
      d.serial[static_cast<size_t>(2 - ctrl)].use = 0;
    }
  }
  db.Query("SELECT * FROM ALARM_TB WHERE unitType=? AND unitId=?", {d.unitType, unitId}, 0);
  for (int i = 0; i < db.GetRowCount(0); ++i) {
    const int ch = db.GetInt(i, "alarmCh", 0);
    if (ch < 1 || ch > 4) continue;
    if (db.GetInt(i, "alarmType", 0) == 0) {
      DeviceSettings::Alarm& a = d.alarm[static_cast<size_t>(ch - 1)];
      // The values follow the member order of Alarm: use, name, sense, throughTime. Swapping the
      // two integers there would still compile.
      a = {1, db.GetValue(i, "alarmName", 0), db.GetInt(i, "alarmSense", 0), db.GetInt(i, "throughTime", 0)};
    } else {
      d.motion[static_cast<size_t>(ch - 1)] = {1, db.GetValue(i, "alarmName", 0), db.GetInt(i, "throughTime", 0)};
    }
  }
}

void CUnitListDlg::OnModify() {
  const int row = List().Selected();
  if (row < 0) return;
  if (static_cast<size_t>(row) >= keys_.size()) return;
  Modify(row, keys_[static_cast<size_t>(row)]);
}

void CUnitListDlg::Modify(int row, const UnitKey& key) {
  // An I/O module's inputs are set in its own service's settings, which the
  // export never writes: the single-channel dialog would give it a camera
  // and a camera's channel summary, and drop its inputs beyond the second.
  const DeviceModel* model = FindDeviceModel(key.unitType);
  if (model != nullptr && model->kind == DeviceKind::kIoModule) {
    app_.Message(T("RES_ERR_IO_MODULE"));
    return;
  }
  DeviceSettings d;
  Load(d, key);
  // Copied before the dialog runs, because key refers into keys_, which UpdateList clears.
  const int unitId = key.unitId;
  const std::string unitType = key.unitType;
  if (!editDevice || !editDevice(d)) return;
  // A change never alters the type, so the key in keys_, list column 3 and the stored rows go on
  // matching.
  d.unitType = unitType;
  app_.SetUnitModified(1);
  const std::string summary = Summary(d);
  List().SetText(row, 1, d.unitName);
  List().SetText(row, 2, d.ipAddress);
  List().SetText(row, 4, summary);
  List().Renumber();
  Db().Begin();
  Db().UpdateUnit(unitType, unitId, d.unitName, d.ipAddress, d.userName, d.password, summary);
  // Inputs are updated one by one, and one change may exchange names between them, so Begin and
  // End enclose the whole loop. The alarms below follow the same pattern.
  Db().BeginCameraRename();
  WriteCameras(d, unitId, false);
  Db().EndCameraRename();
  Db().BeginAlarmRename();
  WriteAlarms(d, unitId, false);
  Db().EndAlarmRename();
  Db().Commit();
}

void CUnitListDlg::OnDelete() {
  const int row = List().Selected();
  if (row < 0) return;
  if (!app_.Ask(T("RES_MSG_DELUNIT"))) return;
  app_.SetUnitModified(1);
  if (static_cast<size_t>(row) >= keys_.size()) return;
  Db().Begin();
  // The key must still be in keys_ here; it is erased only after the commit.
  Db().DeleteUnit(keys_[static_cast<size_t>(row)].unitType, keys_[static_cast<size_t>(row)].unitId);
  Db().Commit();
  // Key and row go together, or the rows below would point to the wrong units.
  keys_.erase(keys_.begin() + row);
  List().RemoveRow(row);
  SelectAfterRemoval(row);
  List().Renumber();
  if (List().Count() < kLimit) controls_.Enable(kRegister, true);
}

}  // namespace tuvo::setup
