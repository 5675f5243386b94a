#pragma once
// The settings dialog of a single-channel device (every type but the
// four-channel encoder): connection, device name, video input with its
// transfer mode, motion detection, audio, two alarm inputs and, for the
// KD-101, the PTZ camera on serial port 1. It checks the entries against
// fixed limits and the working database and writes nothing itself.
#include <functional>

#include "setup/dialogs/setup_dialog.h"
#include "setup/dialogs/unit_pages.h"

namespace tuvo::setup {

class CUnitCameraDlg : public SetupDialog {
 public:
  static constexpr int kType = 1164, kIp = 1086, kUser = 1111, kPassword = 1095, kUnitName = 1110,
                       kCameraName = 1080, kTrModeSpeed = 1268, kTrModeCast = 1269, kMcIp = 1087, kMcPort = 1088,
                       kMotion = 1050, kAudio = 1051, kAudioIn = 1270, kAlarm1 = 1027, kAlarm2 = 1028,
                       kAlarm1Name = 1066, kAlarm2Name = 1069, kMake1 = 1125, kBreak1 = 1124, kMake2 = 1127,
                       kBreak2 = 1126, kThrough1 = 1065, kThrough2 = 1068, kSerial1 = 1048, kSerial1Device = 1020,
                       kWeb = 1017;

  CUnitCameraDlg(SetupPorts& app, DeviceSettings settings);
  desk::Rect DefaultRect() const override { return {0, 0, 560, 470}; }
  DeviceSettings d;

  void OnAlarmUse(int input);
  void OnUnitNameChanged();
  void OnSerial1();
  void OnWebSetting();
  // The device's own web page address.
  static std::string WebAddress(const std::string& unitType, const std::string& ip);
  static bool IsMulticastAddress(const std::string& text);
  // Opens an address in the desktop's browser (no shell).
  std::function<void(const std::string&)> openUrl;

 protected:
  void Build() override;
  void LoadControls() override;
  bool SaveControls() override;
  std::string Check() override;

 private:
  DeviceSettings start_;  // the values a change started with
};

}  // namespace tuvo::setup
