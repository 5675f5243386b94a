/*
 * Edits the settings of a single-channel device held in d, with the controls as the visible copy
 * of d. Build creates the controls and hides those the type lacks, LoadControls copies d out to
 * them, and SaveControls copies them back. OnAlarmUse, OnSerial1 and the multicast combo save
 * first, change d, then load again, so typed text survives the redraw. SaveControls does not touch
 * the transfer mode; the two combo handlers write it. Check judges d against start_, the copy made
 * at construction, so that a changed device may keep its own names and addresses.
 */
#include "setup/dialogs/unit_camera_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <initializer_list>

#include "setup/dialogs/unit_checks.h"

namespace tuvo::setup {
namespace {

// Compares the characters, not the pointers, because type is a std::string; the whole text has to
// match.
bool OneOf(const std::string& type, std::initializer_list<const char*> types) {
  return std::any_of(types.begin(), types.end(), [&type](const char* t) { return type == t; });
}

}  // namespace

CUnitCameraDlg::CUnitCameraDlg(SetupPorts& app, DeviceSettings settings) : SetupDialog(app), d(std::move(settings)) {
  if (d.userName.empty() && d.mode == 0) d.userName = "admin";
  // Taken before Build fills in default names, so start_ holds the values as they came in. Check
  // compares against it when mode is not 0.
  start_ = d;
  openUrl = [](const std::string& address) { QDesktopServices::openUrl(QUrl(QString::fromStdString(address))); };
}

// The model is the text after the first three characters of a six-character type: KD-113 gives
// 113, hence the pages kd113display.cgi and kd113networkbasic.html. A type outside the list gets
// the root page.
std::string CUnitCameraDlg::WebAddress(const std::string& type, const std::string& ip) {
  std::string model = type.size() == 6 ? type.substr(3) : std::string();
  // KD-115 is served by pages named after 114, so its own number must not reach the path.
  if (type == "KD-115") model = "114";
  if (OneOf(type, {"KD-110", "KD-111", "KD-112", "KD-113", "KD-114", "KD-115", "KD-116", "KD-117"})) {
    return "http://" + ip + "/cgi-bin/kd" + model + "display.cgi?kd" + model + "networkbasic.html";
  }
  return "http://" + ip;
}

// Cuts the text at its first three dots and tests the four parts. With too few dots the last parts
// come out empty and fail; with too many, the extra dot stays in the fourth part and fails the
// digit test.
bool CUnitCameraDlg::IsMulticastAddress(const std::string& text) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t dot = text.find('.', begin);
    // substr throws when it starts past the end, and begin can be one past it after a missing dot,
    // hence the min.
    parts.push_back(dot == std::string::npos ? text.substr(std::min(begin, text.size())) : text.substr(begin, dot - begin));
    // One past the end means no text is left, while exactly the end means an empty part after a
    // trailing dot.
    begin = dot == std::string::npos ? text.size() + 1 : dot + 1;
  }
  parts.push_back(begin <= text.size() ? text.substr(begin) : std::string());
  const auto value = [](const std::string& part) {
    // The three-digit limit keeps stoi within 0 to 999. A part that is no number gives 0, which
    // the first part fails by range and the others fail by the test for a literal 0.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)) return 0;
    return std::stoi(part);
  };
  // 224 to 239 is the first number of an IPv4 multicast address.
  if (value(parts[0]) < 224 || value(parts[0]) > 239) return false;
  for (int i = 1; i < 4; ++i) {
    const int v = value(parts[static_cast<size_t>(i)]);
    if (v > 255) return false;
    // Tells a typed 0 from the 0 that stands for a bad part: "0" passes, while "", "x" and "00" do
    // not.
    if (v == 0 && parts[static_cast<size_t>(i)] != "0") return false;
  }
  return true;
}

// Creates the controls once, then shows or hides them by type and options, and fills default names
// into d. The values themselves reach the controls in LoadControls.
void CUnitCameraDlg::Build() {
  SetText(T("RES_SET_UNIT"));
  ControlSet& c = controls_;
  const std::string& type = d.unitType;
  c.AddLabel(1196, T("RES_UNITTYPE"), {12, 12, 110, 32});
  c.AddLabel(kType, type, {112, 12, 260, 32});
  c.AddLabel(1155, T("RES_IPADDRESS"), {12, 38, 110, 60});
  c.AddEdit(kIp, {112, 38, 260, 60});
  c.AddLabel(1197, T("RES_USERNAME"), {272, 12, 360, 34});
  c.AddEdit(kUser, {362, 12, 540, 34});
  c.AddLabel(1172, T("RES_PASSWORD"), {272, 38, 360, 60});
  c.AddEdit(kPassword, {362, 38, 540, 60}, true);
  c.AddLabel(1198, T("RES_UNITNAME"), {12, 66, 110, 88});
  // textEdited fires for typing but not for setText, so LoadControls does not trigger the handler.
  QObject::connect(c.AddEdit(kUnitName, {112, 66, 360, 88}), &QLineEdit::textEdited, [this] { OnUnitNameChanged(); });
  c.AddLabel(1277, T("RES_CAMERA"), {12, 98, 300, 116});
  c.AddLabel(1151, T("RES_CAMERANAME"), {24, 120, 110, 142});
  c.AddEdit(kCameraName, {112, 120, 360, 142});
  // The camera has no name of its own here; the box mirrors the device name and cannot be edited.
  c.Enable(kCameraName, false);
  c.AddCheck(kMotion, T("RES_MOTION"), {24, 148, 200, 168});
  c.AddCheck(kAudio, T("RES_AUDIO"), {210, 148, 360, 168});
  c.AddCheck(kAudioIn, T("RES_AUDIO_IN"), {370, 148, 540, 168});
  c.AddLabel(1280, T("RES_STMODE"), {24, 176, 120, 198});
  // This combo and the next take the same place on the dialog. The type lists for speed and cast
  // below share no entry, so at most one of them is shown.
  c.AddCombo(kTrModeSpeed, {T("RES_STMODE_NORMAL"), T("RES_STMODE_HIGHSPEED")}, {124, 176, 280, 198});
  c.AddCombo(kTrModeCast, {T("RES_STMODE_UNICAST"), T("RES_STMODE_MULTICAST")}, {124, 176, 280, 198});
  c.AddLabel(1156, T("RES_MULTICAST_ADDRESS"), {290, 176, 360, 198});
  c.AddEdit(kMcIp, {362, 176, 470, 198});
  c.AddLabel(1157, T("RES_MULTICAST_PORT"), {290, 202, 360, 224});
  c.AddEdit(kMcPort, {362, 202, 430, 224});
  // One row per alarm input: its number, the ids of its use, name, make, break and through
  // controls, and the top of its block.
  const std::tuple<int, int, int, int, int, int, int> alarms[] = {{1, kAlarm1, kAlarm1Name, kMake1, kBreak1, kThrough1, 236},
                                                                  {2, kAlarm2, kAlarm2Name, kMake2, kBreak2, kThrough2, 316}};
  for (const auto& [n, use, name, make, brk, through, y] : alarms) {
    c.AddLabel(n == 1 ? 1199 : 1200, T("RES_ALARM_PIN") + std::to_string(n), {12, y, 300, y + 18});
    // The init capture n = n is needed because a structured binding cannot be captured by its
    // plain name before C++20.
    QObject::connect(c.AddCheck(use, T("RES_USE"), {24, y + 20, 120, y + 40}), &QAbstractButton::clicked,
                     [this, n = n] { OnAlarmUse(n); });
    c.AddLabel(n == 1 ? 1217 : 1218, T("RES_ALARMNANE"), {130, y + 20, 210, y + 42});
    c.AddEdit(name, {212, y + 20, 460, y + 42});
    c.AddLabel(n == 1 ? 1221 : 1222, T("RES_ALARM_TRIGGER"), {130, y + 48, 210, y + 70});
    auto* makeBox = c.AddCheck(make, T("RES_MAKE"), {212, y + 48, 300, y + 68}, true);
    auto* breakBox = c.AddCheck(brk, T("RES_BREAK"), {310, y + 48, 400, y + 68}, true);
    // Sets its own box as well as clearing the other, so clicking a box that is already on cannot
    // leave both off. setChecked does not emit clicked, so the two handlers do not call each
    // other.
    QObject::connect(makeBox, &QAbstractButton::clicked, [breakBox, makeBox] { makeBox->setChecked(true), breakBox->setChecked(false); });
    QObject::connect(breakBox, &QAbstractButton::clicked, [breakBox, makeBox] { breakBox->setChecked(true), makeBox->setChecked(false); });
    // Stays hidden, but LoadControls and SaveControls still pass the through time by way of it, so
    // the stored value is kept.
    c.AddEdit(through, {470, y + 20, 540, y + 42})->hide();
    const bool trigger = OneOf(type, {"KD-110", "KD-111", "KD-112", "KD-113", "KD-114", "KD-115", "KD-116", "KD-117"});
    for (int id : {n == 1 ? 1221 : 1222, make, brk}) c.Show(id, trigger);
  }
  c.AddLabel(1254, T("RES_SERIAL_PIN") + "1", {12, 396, 300, 414});
  QObject::connect(c.AddCheck(kSerial1, T("RES_USE"), {24, 416, 120, 436}), &QAbstractButton::clicked, [this] { OnSerial1(); });
  c.AddLabel(1256, T("RES_EXTUNIT"), {130, 416, 210, 438});
  // The position in this list is what SaveControls stores as the device, so the order must stay.
  // The optional entries go at the end and leave indexes 0 to 2 alone.
  std::vector<std::string> ptz = {T("RES_CAMERA_KP-202"), T("RES_CAMERA_KP-204"), T("RES_CAMERA_KP-203")};
  if (Option("ExCameraKP201", 0, 0, 1) == 1) ptz.insert(ptz.end(), {T("RES_CAMERA_KP-201"), "KR-301"});
  QObject::connect(c.AddCombo(kSerial1Device, ptz, {212, 416, 360, 438}),
                   QOverload<int>::of(&QComboBox::activated), [this] { OnSerial1(); });
  QObject::connect(c.AddButton(kWeb, T("RES_WEBSETTING"), {272, 66, 360, 90}), &QPushButton::clicked,
                   [this] { OnWebSetting(); });
  // Replaces the rectangle given above, which would lie over the device name edit that reaches to
  // 360; the button now spans 450 to 540.
  c.Ctl(kWeb)->setGeometry(450, 66, 90, 24);
  AddOkCancel({360, 440, 450, 464}, {458, 440, 548, 464});

  // What each type shows.
  const bool userShown = OneOf(type, {"KD-111", "KD-112", "KD-113", "KD-114", "KD-115", "KD-116", "KD-117"});
  c.Show(1197, userShown);
  c.Show(kUser, userShown);
  const bool passwordShown = !OneOf(type, {"KD-103", "KD-106", "KD-110"});
  c.Show(1172, passwordShown);
  c.Show(kPassword, passwordShown);
  c.Show(kMotion, type != "KD-104");
  const bool readOnly = Option("MULTICAST_VIEWER", 0, 0, 1) == 1;
  const bool speed = OneOf(type, {"KD-105", "KD-107", "KD-108"});
  const bool cast = readOnly && OneOf(type, {"KD-103", "KD-106", "KD-110", "KD-111", "KD-112", "KD-113", "KD-114",
                                             "KD-115"});
  c.Show(1280, speed || cast);
  c.Show(kTrModeSpeed, speed);
  c.Show(kTrModeCast, cast);
  // The index is the stored value here: 0 for normal, 1 for high speed.
  QObject::connect(static_cast<QComboBox*>(c.Ctl(kTrModeSpeed)), QOverload<int>::of(&QComboBox::activated),
                   [this](int index) { d.video[0].trMode = index; });
  QObject::connect(static_cast<QComboBox*>(c.Ctl(kTrModeCast)), QOverload<int>::of(&QComboBox::activated),
                   [this](int index) {
                     // Saved first, because LoadControls below rewrites the controls from d and
                     // would drop what was typed. The reload also shows or hides the multicast
                     // address and port.
                     SaveControls();
                     // Multicast is stored as 2, since 1 already means high speed.
                     d.video[0].trMode = index == 1 ? 2 : 0;
                     LoadControls();
                   });
  // 0 hides both audio boxes, 1 shows the first and 2 shows both.
  const int exMode = OneOf(type, {"KD-111", "KD-112", "KD-115", "KD-116", "KD-117"}) ? Option("ExMode", 0, 0, 2) : 0;
  c.Show(kAudio, exMode != 0);
  c.Show(kAudioIn, exMode == 2);
  for (int id : {1254, kSerial1, 1256, kSerial1Device}) c.Show(id, type == "KD-101");
  // A new device is named after its address in brackets. This has to come before the camera and
  // alarm names, which are built from the device name.
  if (d.mode == 0) d.unitName = "[" + d.ipAddress + "]";
  d.video[0].cameraName = d.unitName;
  for (int n : {1, 2}) {
    auto& a = d.alarm[static_cast<size_t>(n - 1)];
    // An input in use without a name gets one from the device: Gate becomes Gate AL1 for input 1.
    if (a.use != 0 && a.name.empty()) a.name = d.unitName + " AL" + std::to_string(n);
  }
  if (readOnly) {
    // LoadControls enables and disables the fields that depend on these boxes but not the boxes
    // themselves, so they stay disabled through later reloads.
    for (int id : {kMotion, kAudio, kAudioIn, kAlarm1, kAlarm2, kSerial1}) c.Enable(id, false);
  }
}

// Besides the values, this sets which fields are visible and enabled, so the handlers can change d
// and call it without further steps.
void CUnitCameraDlg::LoadControls() {
  ControlSet& c = controls_;
  const DeviceSettings::Video& v = d.video[0];
  c.SetText(kIp, d.ipAddress);
  c.SetText(kUser, d.userName);
  c.SetText(kPassword, d.password);
  c.SetText(kUnitName, d.unitName);
  c.SetText(kCameraName, d.unitName);
  // Both combos read the one trMode, and each shows its first entry for the other's value: 2 gives
  // normal here and multicast in the next combo.
  c.SetComboIndex(kTrModeSpeed, v.trMode == 1 ? 1 : 0);
  c.SetComboIndex(kTrModeCast, v.trMode == 2 ? 1 : 0);
  // A stored 2 is not enough; the fields also stay hidden on a type that has no multicast choice.
  const bool multicast = c.IsShown(kTrModeCast) && v.trMode == 2;
  for (int id : {1156, kMcIp, 1157, kMcPort}) c.Show(id, multicast);
  c.SetText(kMcIp, v.mcIP);
  c.SetInt(kMcPort, v.mcPort);
  c.SetChecked(kMotion, d.motion[0].use != 0);
  c.SetChecked(kAudio, v.audioCh != 0);
  c.SetChecked(kAudioIn, v.audioInCh != 0);
  const int names[2] = {kAlarm1Name, kAlarm2Name}, uses[2] = {kAlarm1, kAlarm2}, makes[2] = {kMake1, kMake2},
            breaks[2] = {kBreak1, kBreak2}, throughs[2] = {kThrough1, kThrough2};
  for (size_t i = 0; i < 2; ++i) {
    const DeviceSettings::Alarm& a = d.alarm[i];
    c.SetChecked(uses[i], a.use != 0);
    c.SetText(names[i], a.name);
    // A sense of 0 is make and anything else is break, so exactly one box of the pair is on.
    c.SetChecked(makes[i], a.sense == 0);
    c.SetChecked(breaks[i], a.sense != 0);
    c.SetInt(throughs[i], a.throughTime);
    for (int id : {names[i], makes[i], breaks[i], throughs[i]}) c.Enable(id, a.use != 0);
  }
  c.SetChecked(kSerial1, d.serial[0].use != 0);
  c.SetComboIndex(kSerial1Device, d.serial[0].device);
  c.Enable(kSerial1Device, d.serial[0].use != 0);
}

// Gives false when a number cannot be read; the text fields and boxes are in d by then. trMode is
// not stored here.
bool CUnitCameraDlg::SaveControls() {
  ControlSet& c = controls_;
  DeviceSettings::Video& v = d.video[0];
  d.ipAddress = c.Text(kIp);
  d.userName = c.Text(kUser);
  d.password = c.Text(kPassword);
  d.unitName = c.Text(kUnitName);
  // The single video input has no use box and is always on.
  v.use = 1;
  v.cameraName = d.unitName;
  v.mcIP = c.Text(kMcIp);
  d.motion[0].use = c.Checked(kMotion) ? 1 : 0;
  v.audioCh = c.Checked(kAudio) ? 1 : 0;
  v.audioInCh = c.Checked(kAudioIn) ? 1 : 0;
  d.alarm[0].use = c.Checked(kAlarm1) ? 1 : 0;
  d.alarm[1].use = c.Checked(kAlarm2) ? 1 : 0;
  d.alarm[0].name = c.Text(kAlarm1Name);
  d.alarm[1].name = c.Text(kAlarm2Name);
  d.alarm[0].sense = c.Checked(kBreak1) ? 1 : 0;
  d.alarm[1].sense = c.Checked(kBreak2) ? 1 : 0;
  d.serial[0].use = c.Checked(kSerial1) ? 1 : 0;
  d.serial[0].device = c.ComboIndex(kSerial1Device);
  auto* combo = static_cast<QComboBox*>(c.Ctl(kSerial1Device));
  // The text is stored next to the index; an index below 0 means nothing is chosen and gives an
  // empty text.
  d.serial[0].deviceText = d.serial[0].device >= 0 ? combo->itemText(d.serial[0].device).toStdString() : std::string();
  // Reading stops at the first number that fails, so the through times after it are not read.
  return ReadInt(kMcPort, v.mcPort) && ReadInt(kThrough1, d.alarm[0].throughTime) &&
         ReadInt(kThrough2, d.alarm[1].throughTime);
}

// input counts from 1. Switching an input off keeps its name, and the reload enables or disables
// its fields.
void CUnitCameraDlg::OnAlarmUse(int input) {
  if (!SaveControls()) return;
  DeviceSettings::Alarm& a = d.alarm[static_cast<size_t>(input - 1)];
  if (a.use != 0 && a.name.empty()) a.name = d.unitName + " AL" + std::to_string(input);
  LoadControls();
}

// Changes the display only; d gets the new name at the next SaveControls.
void CUnitCameraDlg::OnUnitNameChanged() { controls_.SetText(kCameraName, controls_.Text(kUnitName)); }

void CUnitCameraDlg::OnSerial1() {
  if (!SaveControls()) return;
  // This dialog edits port 1 alone, so a click on its box or a choice of camera switches the
  // second port off in d.
  d.serial[1].use = 0;
  LoadControls();
}

void CUnitCameraDlg::OnWebSetting() {
  // Lets the page open for the address as typed, before OK. The result can be ignored because the
  // address is stored before the numbers are read.
  SaveControls();
  if (openUrl) openUrl(WebAddress(d.unitType, d.ipAddress));
}

// Returns the text key of the first failure, or an empty string. The tests on d itself come first
// and the database is asked last. It reads d, not the controls, so SaveControls has to run before
// it.
std::string CUnitCameraDlg::Check() {
  CMaralSDB& db = app_.GetDB();
  const bool fresh = d.mode == 0;
  // The name is derived from the device name, and must be set before the database test at the end
  // compares it with the one in start_.
  d.motion[0].name = d.unitName + " " + T("RES_MOTION");
  const DeviceSettings::Video& v = d.video[0];
  if (std::string failed = CheckUnitFields(d, start_); !failed.empty()) return failed;
  for (size_t i = 0; i < 2; ++i) {
    const DeviceSettings::Alarm& a = d.alarm[i];
    // With two inputs, 1 - i is the other one.
    const DeviceSettings::Alarm& other = d.alarm[1 - i];
    if (a.use == 0) continue;
    if (a.name.empty()) return "RES_ERR_ALNAME";
    if (LongerThan(a.name, 32)) return "RES_ERR_ALNAME_LEN";
    if (HasDoubleQuote(a.name)) return "RES_ERR_PROHIBIT_CHAR";
    if (other.use != 0 && other.name == a.name) return "RES_ERR_AL_EXIST";
  }
  for (size_t i = 0; i < 2; ++i) {
    const DeviceSettings::Alarm& a = d.alarm[i];
    // The upper limit holds for an unused input too, a negative time is refused only for one in
    // use; 30000 itself passes.
    if (a.throughTime > 30000 || (a.use != 0 && a.throughTime < 0)) return "RES_ERR_THTIME";
  }
  const DeviceSettings::Video& s = start_.video[0];
  if (v.trMode == 2 && (v.mcIP.empty() || !IsMulticastAddress(v.mcIP))) return "RES_ERR_MC_IP";
  if (v.trMode == 2 && v.mcPort == 0) return "RES_ERR_MC_PORT";
  if (std::string failed = CheckUnitUnique(db, d, start_); !failed.empty()) return failed;
  // An unchanged address would find the device's own entry, so it is looked up for a new device, a
  // changed address or a switch to multicast. The port below follows the same rule.
  if (v.trMode == 2 && (fresh || v.trMode != s.trMode || v.mcIP != s.mcIP) && db.CountCamerasByMulticastIp(v.mcIP) != 0) {
    return "RES_ERR_MC_IP_EXIST";
  }
  if (v.trMode == 2 && (fresh || v.trMode != s.trMode || v.mcPort != s.mcPort) &&
      db.CountCamerasByMulticastPort(v.mcPort) != 0) {
    return "RES_ERR_MC_PORT_EXIST";
  }
  for (size_t i = 0; i < 2; ++i) {
    const DeviceSettings::Alarm& a = d.alarm[i];
    // Matching either old name lets the two inputs swap names: A and B may become B and A without
    // a lookup.
    const bool kept = !fresh && (a.name == start_.alarm[0].name || a.name == start_.alarm[1].name);
    if (a.use != 0 && !kept && db.CountAlarmsByName(a.name) != 0) return "RES_ERR_AL_EXIST_ANOTHER";
  }
  if (d.motion[0].use != 0 && (fresh || d.motion[0].name != start_.motion[0].name) &&
      db.CountAlarmsByName(d.motion[0].name) != 0) {
    return "RES_ERR_AL_EXIST_ANOTHER";
  }
  return {};
}

}  // namespace tuvo::setup
