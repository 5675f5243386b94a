#pragma once
// Devices: the registration dialog (IP address and device type) and the
// device list page (first tab), which turns the device settings into rows
// of UNIT_TB, CAMERA_TB, ALARM_TB and POSITION_TB.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "setup/dialogs/setup_dialog.h"
#include "setup/dialogs/setup_page.h"

namespace tuvo::setup {

class CUnitRegDlg : public SetupDialog {
 public:
  static constexpr int kIpAddress = 1086, kType = 1026;
  explicit CUnitRegDlg(SetupPorts& app) : SetupDialog(app) {}
  desk::Rect DefaultRect() const override { return {0, 0, 310, 124}; }
  // Where OK writes the address and the type; a missing target is not written.
  void SetResultTargets(std::string* ipAddress, std::string* unitType) {
    ipResult_ = ipAddress;
    typeResult_ = unitType;
  }
  std::vector<std::string> Types() const { return types_; }

 protected:
  void Build() override;
  std::string Check() override;
  void Accepted() override;

 private:
  std::string* ipResult_ = nullptr;
  std::string* typeResult_ = nullptr;
  std::vector<std::string> types_;
};

// What the device settings dialogs edit: a four-channel encoder uses all
// four inputs; a single-channel device video input 1, alarm inputs 1 and 2,
// motion detection 1 and both serial ports.
struct DeviceSettings {
  struct Video {
    int use = 0;
    std::string cameraName;
    int size = 0, audioCh = 0, audioInCh = 0, trMode = 0;
    std::string mcIP;
    int mcPort = 0;
  };
  struct Alarm {
    int use = 0;
    std::string name;
    int sense = 0, throughTime = 0;
  };
  struct Motion {
    int use = 0;
    std::string name;
    // The hold time a registered motion detection has: no dialog shows it,
    // so a change keeps it (0 for a new one).
    int throughTime = 0;
  };
  struct Serial {
    int use = 0;
    // Index in the port's PTZ camera list: its first camera until one is
    // chosen, so a ticked port always names a camera type; -1 for a stored
    // type the list does not hold.
    int device = 0;
    std::string deviceText;   // the chosen camera type
    int channel = 0;          // encoder: the video input (0-based) the port drives
  };
  int mode = 0;  // 0 new registration, 1 change
  std::string unitType, ipAddress, userName, password, unitName;
  std::array<Video, 4> video{};
  std::array<Alarm, 4> alarm{};
  std::array<Motion, 4> motion{};
  std::array<Serial, 2> serial{};
};

class CUnitListDlg : public SetupPage {
 public:
  static constexpr int kLimit = 64;
  static constexpr int kList = 1121;
  explicit CUnitListDlg(SetupPorts& app);
  void UpdateList() override;
  void OnRegister() override;
  void OnModify() override;
  void OnDelete() override;
  void SetMaxUnitId(int unitId) override { lastUnitId_ = unitId; }
  int LastUnitId() const { return lastUnitId_; }

  // The device settings dialog of the device's kind (through runDialog); true for OK.
  std::function<bool(DeviceSettings&)> editDevice;
  // The PTZ list position of a serial camera type; -1 when not listed.
  static int SerialIndex(const std::string& cameraType, bool encoder);

 protected:
  void Build() override;

 private:
  void Register(const std::string& ipAddress, const std::string& unitType);
  // A list row's unit: its device type and unit id (row order).
  struct UnitKey {
    std::string unitType;
    int unitId = 0;
  };
  void Modify(int row, const UnitKey& key);
  void Load(DeviceSettings& d, const UnitKey& key);
  std::string Summary(const DeviceSettings& d) const;
  // Control channel and camera type of video input n (1-based).
  std::pair<int, std::string> CameraOf(const DeviceSettings& d, int n) const;
  void WriteCameras(const DeviceSettings& d, int unitId, bool insert);
  void WriteAlarms(const DeviceSettings& d, int unitId, bool insert);
  int lastUnitId_ = 0;
  std::vector<UnitKey> keys_;  // one per list row
};

}  // namespace tuvo::setup
