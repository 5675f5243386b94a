/*
 * Edits a device with four video channels, four alarm inputs and two serial ports, held in d and
 * mirrored by the controls. LoadControls and SaveControls only move values; which fields are
 * enabled or visible is decided by Build and the On... handlers. Build therefore ends by loading
 * the controls and running the handlers for every channel, input and port. SaveControls does not
 * store the transfer mode or the PTZ camera's text, so OnTrMode and OnSerial must run when those
 * change. Check compares d with start_, the copy made at construction.
 */
#include "setup/dialogs/unit_encoder_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "setup/dialogs/unit_camera_dlg.h"
#include "setup/dialogs/unit_checks.h"

namespace tuvo::setup {
namespace {

// Indexed by channel, and used by OnTrMode when a channel goes multicast without an address or
// port. The four entries differ, so channels filled from here do not collide.
constexpr std::pair<const char*, int> kDefaultMulticast[4] = {
    {"239.255.0.1", 50002}, {"239.255.0.3", 50006}, {"239.255.0.6", 50010}, {"239.255.0.11", 50014}};

}  // namespace

CUnitEncoderDlg::CUnitEncoderDlg(SetupPorts& app, DeviceSettings settings) : SetupDialog(app), d(std::move(settings)) {
  // Keeps the values as they came in, before Build and the handlers add default names. OnTrMode
  // may later blank a multicast address or port in it.
  start_ = d;
  openUrl = [](const std::string& address) { QDesktopServices::openUrl(QUrl(QString::fromStdString(address))); };
}

void CUnitEncoderDlg::Build() {
  SetText(T("RES_SET_UNIT"));
  ControlSet& c = controls_;
  c.AddLabel(1196, T("RES_UNITTYPE"), {12, 10, 100, 30});
  c.AddLabel(-1, "KD-109", {102, 10, 200, 30});
  c.AddLabel(1155, T("RES_IPADDRESS"), {12, 36, 100, 58});
  c.AddEdit(kIp, {102, 36, 240, 58});
  c.AddLabel(1197, T("RES_USERNAME"), {250, 10, 340, 32});
  c.AddEdit(kUser, {342, 10, 480, 32});
  c.AddLabel(1172, T("RES_PASSWORD"), {250, 36, 340, 58});
  c.AddEdit(kPassword, {342, 36, 480, 58}, true);
  c.AddLabel(1198, T("RES_UNITNAME"), {12, 62, 100, 84});
  c.AddEdit(kUnitName, {102, 62, 340, 84});
  QObject::connect(c.AddButton(kWeb, T("RES_WEBSETTING"), {590, 10, 688, 34}), &QPushButton::clicked, [this] {
    // Stores the typed address first, so the page opens for what is in the box now.
    SaveControls();
    if (openUrl) openUrl("http://" + d.ipAddress);
  });
  // Has to be set before the handlers run at the end of Build, since OnVideoUse and OnSerial read
  // it.
  multicastViewer_ = Option("MULTICAST_VIEWER", 0, 0, 1) == 1;
  const int exMode = Option("ExMode", 0, 0, 2);
  for (int ch = 0; ch < 4; ++ch) {
    // Each channel is a column 160 wide, 170 apart: channel index 3 starts at 522 and ends at 682.
    const int x = 12 + ch * 170, y = 92;
    c.AddLabel(1203 + ch, T("RES_VIDEO_CH") + std::to_string(ch + 1), {x, y, x + 160, y + 18});
    QObject::connect(c.AddCheck(kUse[ch], T("RES_USE"), {x, y + 20, x + 160, y + 40}), &QAbstractButton::clicked,
                     [this, ch] { OnVideoUse(ch); });
    c.AddLabel(1207 + ch, T("RES_CAMERANAME"), {x, y + 42, x + 160, y + 60});
    c.AddEdit(kCamera[ch], {x, y + 60, x + 160, y + 82});
    c.AddLabel(1211 + ch, T("RES_SIZE"), {x, y + 86, x + 60, y + 106});
    auto* vga = c.AddCheck(kVga[ch], "VGA", {x + 60, y + 86, x + 110, y + 106}, true);
    auto* qvga = c.AddCheck(kQvga[ch], "QVGA", {x + 110, y + 86, x + 165, y + 106}, true);
    // Each box sets itself and clears the other, so a second click on the chosen size cannot leave
    // both off.
    QObject::connect(vga, &QAbstractButton::clicked, [vga, qvga] { vga->setChecked(true), qvga->setChecked(false); });
    QObject::connect(qvga, &QAbstractButton::clicked, [vga, qvga] { qvga->setChecked(true), vga->setChecked(false); });
    // Needs no reaction, because no other field depends on motion detection; SaveControls picks up
    // the state.
    QObject::connect(c.AddCheck(kMotion[ch], T("RES_MOTION"), {x, y + 108, x + 160, y + 128}), &QAbstractButton::clicked,
                     [] {});
    QObject::connect(c.AddCheck(kAudio[ch], T("RES_AUDIO"), {x, y + 130, x + 160, y + 150}), &QAbstractButton::clicked,
                     [this, ch] { OnAudio(ch, false); });
    QObject::connect(c.AddCheck(kAudioIn[ch], T("RES_AUDIO_IN"), {x, y + 152, x + 160, y + 172}),
                     &QAbstractButton::clicked, [this, ch] { OnAudio(ch, true); });
    // An exMode of 1 shows the first audio box, 2 shows both and 0 neither.
    c.Show(kAudio[ch], exMode != 0);
    c.Show(kAudioIn[ch], exMode == 2);
    // The transfer mode block ends where the alarm inputs begin (y 352).
    c.AddLabel(kTrModeCaption[ch], T("RES_STMODE"), {x, y + 172, x + 160, y + 190});
    QObject::connect(c.AddCombo(kTrMode[ch], {}, {x, y + 190, x + 160, y + 212}),
                     QOverload<int>::of(&QComboBox::activated), [this, ch] { OnTrMode(ch); });
    c.AddLabel(kMcIpCaption[ch], T("RES_MULTICAST_ADDRESS"), {x, y + 214, x + 60, y + 236});
    c.AddEdit(kMcIp[ch], {x + 60, y + 214, x + 160, y + 236});
    c.AddLabel(kMcPortCaption[ch], T("RES_MULTICAST_PORT"), {x, y + 238, x + 60, y + 260});
    c.AddEdit(kMcPort[ch], {x + 60, y + 238, x + 160, y + 260});
    for (int id : {kTrModeCaption[ch], kTrMode[ch], kMcIpCaption[ch], kMcIp[ch], kMcPortCaption[ch], kMcPort[ch]}) {
      c.Show(id, false);
    }
    // The transfer list is filled under this option alone. Otherwise it stays empty and hidden,
    // index 1 cannot be chosen, and OnTrMode sets the channel to unicast.
    if (multicastViewer_) {
      auto* combo = static_cast<QComboBox*>(c.Ctl(kTrMode[ch]));
      combo->addItem(QString::fromStdString(T("RES_STMODE_UNICAST")));
      combo->addItem(QString::fromStdString(T("RES_STMODE_MULTICAST")));
      c.Show(kTrModeCaption[ch], true);
      c.Show(kTrMode[ch], true);
    }
    const int ay = 352;
    // The caption ids are not consecutive: the four channels get 1199, 1200, 1215 and 1216.
    c.AddLabel(ch < 2 ? 1199 + ch : 1213 + ch, T("RES_ALARM_PIN") + std::to_string(ch + 1), {x, ay, x + 160, ay + 18});
    QObject::connect(c.AddCheck(kAlarmUse[ch], T("RES_USE"), {x, ay + 20, x + 160, ay + 40}), &QAbstractButton::clicked,
                     [this, ch] { OnAlarmUse(ch); });
    c.AddLabel(1217 + ch, T("RES_ALARMNANE"), {x, ay + 42, x + 160, ay + 60});
    c.AddEdit(kAlarmName[ch], {x, ay + 60, x + 160, ay + 82});
    c.AddLabel(1221 + ch, T("RES_ALARM_TRIGGER"), {x, ay + 86, x + 160, ay + 104});
    auto* make = c.AddCheck(kMake[ch], T("RES_MAKE"), {x, ay + 106, x + 80, ay + 126}, true);
    auto* brk = c.AddCheck(kBreak[ch], T("RES_BREAK"), {x + 80, ay + 106, x + 160, ay + 126}, true);
    QObject::connect(make, &QAbstractButton::clicked, [make, brk] { make->setChecked(true), brk->setChecked(false); });
    QObject::connect(brk, &QAbstractButton::clicked, [make, brk] { brk->setChecked(true), make->setChecked(false); });
    // Never shown; it carries the stored through time from LoadControls back to SaveControls.
    c.AddEdit(kThrough[ch], {x, ay, x + 10, ay + 10})->hide();
  }
  // The index in this list is stored as the device. The fourth entry is not in the single-channel
  // dialog's list, so the optional KP-201 has index 4 here and 3 there; an index means nothing
  // without knowing which dialog stored it.
  std::vector<std::string> ptz = {T("RES_CAMERA_KP-202"), T("RES_CAMERA_KP-204"), T("RES_CAMERA_KP-203"),
                                  T("RES_CAMERA_KP-205")};
  if (Option("ExCameraKP201", 0, 0, 1) == 1) ptz.insert(ptz.end(), {T("RES_CAMERA_KP-201"), "KR-301"});
  for (int port = 0; port < 2; ++port) {
    const int x = 12 + port * 340, y = 482;
    c.AddLabel(1254 + port, T("RES_SERIAL_PIN") + std::to_string(port + 1), {x, y, x + 100, y + 20});
    QObject::connect(c.AddCheck(kSerialUse[port], T("RES_USE"), {x + 100, y, x + 200, y + 20}), &QAbstractButton::clicked,
                     [this, port] { OnSerial(port); });
    QObject::connect(c.AddCombo(kPtz[port], ptz, {x, y + 22, x + 150, y + 44}),
                     QOverload<int>::of(&QComboBox::activated), [this, port] { OnSerial(port); });
    c.AddCombo(kAssign[port], {"CH1", "CH2", "CH3", "CH4"}, {x + 160, y + 22, x + 230, y + 44});
  }
  AddOkCancel({500, 532, 590, 556}, {598, 532, 688, 556});
  if (d.mode == 0) d.unitName = "[" + d.ipAddress + "]";
  // Must come before the handlers below. Each of them starts with SaveControls, which would
  // otherwise overwrite d with empty controls. For the same reason all controls have to exist by
  // now.
  LoadControls();
  if (multicastViewer_) {
    for (int id : {kSerialUse[0], kSerialUse[1], kAlarmUse[0], kAlarmUse[1], kAlarmUse[2], kAlarmUse[3]}) {
      // No handler enables these boxes again, so they stay disabled while the dialog is open.
      c.Enable(id, false);
    }
  }
  // Running each handler once sets the enabled and visible state for the loaded values and fills
  // in missing names and multicast defaults, just as a click would.
  for (int ch = 0; ch < 4; ++ch) OnVideoUse(ch);
  for (int port = 0; port < 2; ++port) OnSerial(port);
  for (int ch = 0; ch < 4; ++ch) OnAlarmUse(ch);
  for (int ch = 0; ch < 4; ++ch) OnTrMode(ch);
}

// Copies values only and leaves enabling and visibility alone. A handler that changes what a field
// depends on has to set that itself.
void CUnitEncoderDlg::LoadControls() {
  ControlSet& c = controls_;
  c.SetText(kIp, d.ipAddress);
  c.SetText(kUser, d.userName);
  c.SetText(kPassword, d.password);
  c.SetText(kUnitName, d.unitName);
  for (size_t i = 0; i < 4; ++i) {
    const DeviceSettings::Video& v = d.video[i];
    c.SetChecked(kUse[i], v.use != 0);
    c.SetText(kCamera[i], v.cameraName);
    c.SetChecked(kAudio[i], v.audioCh != 0);
    c.SetChecked(kAudioIn[i], v.audioInCh != 0);
    // 2 is multicast and selects the second entry; any other value shows as unicast.
    c.SetComboIndex(kTrMode[i], v.trMode == 2 ? 1 : 0);
    c.SetText(kMcIp[i], v.mcIP);
    c.SetInt(kMcPort[i], v.mcPort);
    c.SetChecked(kVga[i], v.size == 0);
    c.SetChecked(kQvga[i], v.size != 0);
    c.SetChecked(kMotion[i], d.motion[i].use != 0);
    const DeviceSettings::Alarm& a = d.alarm[i];
    c.SetChecked(kAlarmUse[i], a.use != 0);
    c.SetText(kAlarmName[i], a.name);
    c.SetChecked(kMake[i], a.sense == 0);
    c.SetChecked(kBreak[i], a.sense != 0);
    c.SetInt(kThrough[i], a.throughTime);
  }
  for (size_t p = 0; p < 2; ++p) {
    c.SetChecked(kSerialUse[p], d.serial[p].use != 0);
    c.SetComboIndex(kPtz[p], d.serial[p].device);
    c.SetComboIndex(kAssign[p], d.serial[p].channel);
  }
}

// Gives false at the first channel with an unreadable number. The later channels and both serial
// ports then keep their old values in d, which is why the handlers stop on false.
bool CUnitEncoderDlg::SaveControls() {
  ControlSet& c = controls_;
  d.ipAddress = c.Text(kIp);
  d.userName = c.Text(kUser);
  d.password = c.Text(kPassword);
  d.unitName = c.Text(kUnitName);
  for (size_t i = 0; i < 4; ++i) {
    DeviceSettings::Video& v = d.video[i];
    v.use = c.Checked(kUse[i]) ? 1 : 0;
    v.cameraName = c.Text(kCamera[i]);
    v.audioCh = c.Checked(kAudio[i]) ? 1 : 0;
    v.audioInCh = c.Checked(kAudioIn[i]) ? 1 : 0;
    v.mcIP = c.Text(kMcIp[i]);
    // A size of 0 is VGA and 1 is QVGA.
    v.size = c.Checked(kQvga[i]) ? 1 : 0;
    d.motion[i].use = c.Checked(kMotion[i]) ? 1 : 0;
    d.alarm[i].use = c.Checked(kAlarmUse[i]) ? 1 : 0;
    d.alarm[i].name = c.Text(kAlarmName[i]);
    d.alarm[i].sense = c.Checked(kBreak[i]) ? 1 : 0;
    if (!ReadInt(kMcPort[i], v.mcPort) || !ReadInt(kThrough[i], d.alarm[i].throughTime)) return false;
  }
  for (size_t p = 0; p < 2; ++p) {
    d.serial[p].use = c.Checked(kSerialUse[p]) ? 1 : 0;
    d.serial[p].device = c.ComboIndex(kPtz[p]);
    // No selection, -1, becomes the first channel, so that Check can use the value as an index
    // into d.video.
    d.serial[p].channel = std::max(0, c.ComboIndex(kAssign[p]));
  }
  return true;
}

// Enables a channel's fields by its use box. With the multicast option on, audio and motion stay
// disabled and the size can be chosen only outside multicast; with it off, the transfer fields are
// the disabled ones.
void CUnitEncoderDlg::OnVideoUse(int ch) {
  if (!SaveControls()) return;
  ControlSet& c = controls_;
  const size_t i = static_cast<size_t>(ch);
  const bool use = d.video[i].use != 0;
  c.Enable(kCamera[ch], use);
  if (multicastViewer_) {
    for (int id : {kAudio[ch], kAudioIn[ch], kMotion[ch]}) c.Enable(id, false);
    for (int id : {kTrMode[ch], kMcIp[ch], kMcPort[ch]}) c.Enable(id, use);
    for (int id : {kVga[ch], kQvga[ch]}) c.Enable(id, use && d.video[i].trMode != 2);
  } else {
    for (int id : {kAudio[ch], kAudioIn[ch], kVga[ch], kQvga[ch], kMotion[ch]}) c.Enable(id, use);
    for (int id : {kTrMode[ch], kMcIp[ch], kMcPort[ch]}) c.Enable(id, false);
  }
  // Fills an empty name from the device and the channel counted from 1: Gate and ch 0 give Gate
  // CH1. The reload puts it in the box.
  if (use && d.video[i].cameraName.empty()) d.video[i].cameraName = d.unitName + " CH" + std::to_string(ch + 1);
  LoadControls();
}

// input counts from 0 here, unlike in the single-channel dialog, hence the + 1 in the name.
void CUnitEncoderDlg::OnAlarmUse(int input) {
  if (!SaveControls()) return;
  DeviceSettings::Alarm& a = d.alarm[static_cast<size_t>(input)];
  for (int id : {kAlarmName[input], kMake[input], kBreak[input], kThrough[input]}) controls_.Enable(id, a.use != 0);
  if (a.use != 0 && a.name.empty()) a.name = d.unitName + " AL" + std::to_string(input + 1);
  LoadControls();
}

// Keeps each audio direction on one channel at most. Switching it on for channel 2 clears channels
// 0, 1 and 3; switching it off changes nothing else. The other direction is not affected.
void CUnitEncoderDlg::OnAudio(int ch, bool send) {
  if (!SaveControls()) return;
  // Returns a reference so that the assignment in the loop writes into d.
  auto flag = [this, send](size_t i) -> int& { return send ? d.video[i].audioInCh : d.video[i].audioCh; };
  if (flag(static_cast<size_t>(ch)) != 0) {
    for (size_t i = 0; i < 4; ++i) {
      if (i != static_cast<size_t>(ch)) flag(i) = 0;
    }
  }
  LoadControls();
}

void CUnitEncoderDlg::OnTrMode(int ch) {
  if (!SaveControls()) return;
  ControlSet& c = controls_;
  DeviceSettings::Video& v = d.video[static_cast<size_t>(ch)];
  // Read from the combo directly, because SaveControls does not store the transfer mode.
  const bool multicast = c.ComboIndex(kTrMode[ch]) == 1;
  v.trMode = multicast ? 2 : 0;
  for (int id : {kMcIpCaption[ch], kMcIp[ch], kMcPortCaption[ch], kMcPort[ch]}) c.Show(id, multicast);
  if (multicast) {
    // An address already entered is kept; the default fills a blank one. Blanking the start value
    // as well makes the default count as a change, so Check looks it up in the database.
    if (v.mcIP.empty()) {
      start_.video[static_cast<size_t>(ch)].mcIP.clear();
      v.mcIP = kDefaultMulticast[ch].first;
    }
    // The same for the port, where 0 means none: channel index 0 gets 50002 while its start value
    // becomes 0.
    if (v.mcPort == 0) {
      start_.video[static_cast<size_t>(ch)].mcPort = 0;
      v.mcPort = kDefaultMulticast[ch].second;
    }
  }
  // The size cannot be chosen for a multicast channel or one not in use.
  for (int id : {kVga[ch], kQvga[ch]}) c.Enable(id, !multicast && v.use != 0);
  LoadControls();
}

// Changes no value that a control shows, so it ends without LoadControls.
void CUnitEncoderDlg::OnSerial(int port) {
  if (!SaveControls()) return;
  ControlSet& c = controls_;
  DeviceSettings::Serial& s = d.serial[static_cast<size_t>(port)];
  for (int id : {kPtz[port], kAssign[port]}) c.Enable(id, !multicastViewer_ && s.use != 0);
  auto* combo = static_cast<QComboBox*>(c.Ctl(kPtz[port]));
  // The one place that records the camera's text, so it has to run after each new choice; an index
  // below 0 gives an empty text.
  s.deviceText = s.device >= 0 ? combo->itemText(s.device).toStdString() : std::string();
}

// Returns the text key of the first failure, or an empty string. It goes from the device to the
// channels, alarms, ports and multicast, and then asks the database. It works on d, so
// SaveControls has to come first.
std::string CUnitEncoderDlg::Check() {
  CMaralSDB& db = app_.GetDB();
  const bool fresh = d.mode == 0;
  // Motion names follow the camera names and must be renewed before the alarm list below copies
  // them.
  for (size_t i = 0; i < 4; ++i) d.motion[i].name = d.video[i].cameraName + " " + T("RES_MOTION");
  if (std::string failed = CheckUnitFields(d, start_); !failed.empty()) return failed;
  for (size_t i = 0; i < 4; ++i) {
    const DeviceSettings::Video& v = d.video[i];
    if (v.use == 0) continue;
    if (v.cameraName.empty()) return "RES_ERR_CAMNAME";
    if (LongerThan(v.cameraName, 32)) return "RES_ERR_CAMNAME_LEN";
    if (HasDoubleQuote(v.cameraName)) return "RES_ERR_PROHIBIT_CHAR";
    // Compares with channels in use only, so an unused channel may hold the same name.
    for (size_t j = 0; j < 4; ++j) {
      if (j != i && d.video[j].use != 0 && d.video[j].cameraName == v.cameraName) return "RES_ERR_CAM_EXIST";
    }
  }
  // Motion detections 1–4, then alarm inputs 1–4.
  struct Alarm {
    // start is the name the entry had when the dialog opened; input is true for an alarm input,
    // whose name is typed, and false for motion detection, whose name is derived.
    bool use;
    std::string name, start;
    bool input;
  };
  std::vector<Alarm> alarms;
  for (size_t i = 0; i < 4; ++i) alarms.push_back({d.motion[i].use != 0, d.motion[i].name, start_.motion[i].name, false});
  for (size_t i = 0; i < 4; ++i) alarms.push_back({d.alarm[i].use != 0, d.alarm[i].name, start_.alarm[i].name, true});
  for (size_t i = 0; i < alarms.size(); ++i) {
    const Alarm& a = alarms[i];
    if (!a.use) continue;
    if (a.name.empty()) return "RES_ERR_ALNAME";
    // A derived motion name is a camera name of up to 32 plus a suffix and may be longer, so the
    // limit covers typed names only.
    if (a.input && LongerThan(a.name, 32)) return "RES_ERR_ALNAME_LEN";
    if (HasDoubleQuote(a.name)) return "RES_ERR_PROHIBIT_CHAR";
    // Runs over all eight entries, so an alarm input cannot share a name with a motion detection
    // either.
    for (size_t j = 0; j < alarms.size(); ++j) {
      if (j != i && alarms[j].use && alarms[j].name == a.name) return "RES_ERR_AL_EXIST";
    }
  }
  for (const DeviceSettings::Alarm& a : d.alarm) {
    // A time above 30000 is refused even for an unused input, a negative one only for an input in
    // use.
    if (a.throughTime > 30000 || (a.use != 0 && a.throughTime < 0)) return "RES_ERR_THTIME";
  }
  for (const DeviceSettings::Serial& s : d.serial) {
    // A port in use has to control a channel that is in use as well.
    if (s.use != 0 && d.video[static_cast<size_t>(s.channel)].use == 0) return "RES_ERR_UNUSECAMERA";
  }
  // Two ports in use may not control the same channel; a port switched off does not count.
  if (d.serial[0].use != 0 && d.serial[1].use != 0 && d.serial[0].channel == d.serial[1].channel) {
    return "RES_ERR_SAMECAMERA";
  }
  for (const DeviceSettings::Video& v : d.video) {
    // The transfer mode alone decides here, whether or not the channel is in use.
    if (v.trMode != 2) continue;
    if (v.mcIP.empty() || !CUnitCameraDlg::IsMulticastAddress(v.mcIP)) return "RES_ERR_MC_IP";
    if (v.mcPort == 0) return "RES_ERR_MC_PORT";
  }
  if (std::string failed = CheckUnitUnique(db, d, start_); !failed.empty()) return failed;
  // Tells whether a name was already in the list when the dialog opened. member selects the field
  // to compare, and an empty name never matches.
  const auto isStart = [](const std::string& name, const auto& list, auto member) {
    if (name.empty()) return false;
    for (const auto& item : list) {
      if (item.*member == name) return true;
    }
    return false;
  };
  for (const DeviceSettings::Video& v : d.video) {
    if (v.use == 0) continue;
    // Matches the old name of any channel, so channels can swap names without being taken for
    // another device's cameras.
    const bool kept = !fresh && isStart(v.cameraName, start_.video, &DeviceSettings::Video::cameraName);
    if (!kept && db.CountCamerasByName(v.cameraName) != 0) return "RES_ERR_CAM_EXIST_ANOTHER";
  }
  for (size_t i = 0; i < 4; ++i) {
    const DeviceSettings::Video& v = d.video[i];
    const DeviceSettings::Video& s = start_.video[i];
    // Looks the address up for a new device, a switch to multicast or a changed address. The
    // comparison is with the same channel's start value, not with all four as for the names.
    if (v.trMode == 2 && !(!fresh && v.trMode == s.trMode && v.mcIP == s.mcIP) &&
        db.CountCamerasByMulticastIp(v.mcIP) != 0) {
      return "RES_ERR_MC_IP_EXIST";
    }
  }
  for (size_t i = 0; i < 4; ++i) {
    const DeviceSettings::Video& v = d.video[i];
    const DeviceSettings::Video& s = start_.video[i];
    if (v.trMode == 2 && (fresh || v.trMode != s.trMode || v.mcPort != s.mcPort) &&
        db.CountCamerasByMulticastPort(v.mcPort) != 0) {
      return "RES_ERR_MC_PORT_EXIST";
    }
  }
  for (const Alarm& a : alarms) {
    if (!a.use) continue;
    bool kept = false;
    // Compares with all eight start names, so a name may move between entries, even from an alarm
    // input to a motion detection, without a lookup.
    for (const Alarm& b : alarms) kept = kept || (!fresh && !b.start.empty() && b.start == a.name);
    if (!kept && db.CountAlarmsByName(a.name) != 0) return "RES_ERR_AL_EXIST_ANOTHER";
  }
  return {};
}

}  // namespace tuvo::setup
