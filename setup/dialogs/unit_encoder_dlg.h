#pragma once
// The settings dialog of the four-channel encoder (KD-109): connection,
// four video inputs (camera name, audio, transfer mode, preferred size,
// motion detection), four alarm inputs and two serial ports with their PTZ
// camera and the input it belongs to. It checks and writes nothing itself.
#include <functional>

#include "setup/dialogs/setup_dialog.h"
#include "setup/dialogs/unit_pages.h"

namespace tuvo::setup {

class CUnitEncoderDlg : public SetupDialog {
 public:
  static constexpr int kIp = 1086, kUser = 1111, kPassword = 1095, kUnitName = 1110, kWeb = 1017;
  static constexpr int kUse[4] = {1035, 1038, 1041, 1044}, kCamera[4] = {1076, 1077, 1078, 1079},
                       kAudio[4] = {1036, 1039, 1042, 1045}, kAudioIn[4] = {1037, 1040, 1043, 1046},
                       kTrMode[4] = {1281, 1285, 1289, 1293}, kTrModeCaption[4] = {1282, 1288, 1292, 1296},
                       kMcIpCaption[4] = {1283, 1286, 1290, 1294}, kMcPortCaption[4] = {1284, 1287, 1291, 1295},
                       kMcIp[4] = {1091, 1093, 1096, 1098},
                       kMcPort[4] = {1092, 1094, 1097, 1099}, kVga[4] = {1134, 1136, 1138, 1140},
                       kQvga[4] = {1133, 1135, 1137, 1139}, kMotion[4] = {1051, 1052, 1053, 1054},
                       kAlarmUse[4] = {1027, 1028, 1029, 1030}, kAlarmName[4] = {1064, 1067, 1070, 1072},
                       kMake[4] = {1125, 1127, 1129, 1131}, kBreak[4] = {1124, 1126, 1128, 1130},
                       kThrough[4] = {1065, 1068, 1071, 1073}, kSerialUse[2] = {1048, 1049},
                       kPtz[2] = {1020, 1021}, kAssign[2] = {1018, 1019};

  CUnitEncoderDlg(SetupPorts& app, DeviceSettings settings);
  desk::Rect DefaultRect() const override { return {0, 0, 700, 560}; }
  DeviceSettings d;
  std::function<void(const std::string&)> openUrl;

  void OnVideoUse(int ch);
  void OnAlarmUse(int input);
  void OnAudio(int ch, bool send);
  void OnTrMode(int ch);
  void OnSerial(int port);

 protected:
  void Build() override;
  void LoadControls() override;
  bool SaveControls() override;
  std::string Check() override;

 private:
  bool multicastViewer_ = false;
  DeviceSettings start_;
};

}  // namespace tuvo::setup
