#pragma once
// The device model table: the eighteen device types the setup program
// knows, their service names, channels, the groups that decide what the
// device export writes, registration defaults; the channel summary text
// of the device list; and channel node names in both directions.
#include <array>
#include <string>
#include <string_view>

namespace tuvo::setup {

class TextTable;

enum class DeviceKind { kEncoder4, kCamera, kEncoderSerial, kIoModule };

struct DeviceModel {
  const char* type;          // stored in unitType
  const char* service;       // "tuvo.com.kd-109"
  const char* progressKey;   // "RES_SV_COMM_KD109"
  DeviceKind kind;
  bool highSpeedGroup;
  bool multicastGroup;
  bool audioGroup;
  bool serialGroup;
  const char* defaultPassword;
};

// In the order the settings transfer visits them; the I/O module last.
const std::array<DeviceModel, 18>& DeviceModels();
// Exact, case-sensitive lookup; null when the type is not in the table.
const DeviceModel* FindDeviceModel(std::string_view type);
// The service node of a type ("tuvo.com.kd-109[0]"); empty when unknown.
std::string ServiceNode(std::string_view type);
// Motion detection n of a unit is alarm list id n + this offset.
int MotionIdOffset(std::string_view type);

// "<service node>/unit[%d]/ch[%d]"; an unknown type gives an empty service node.
std::string GetChannelNode(std::string_view type, int unit, int channel);
// The reverse for the names GetChannelNode builds. `type` is set only when
// the first segment is the service node of a table row.
void ParseChannelNode(std::string_view node, std::string& type, int& unit, int& channel);

// Channel summaries (chInfo). Marks are "1".."n" for channels present and
// "-" for absent ones.
struct ChannelMarks {
  std::array<bool, 4> video{};
  std::array<bool, 4> motion{};
  std::array<bool, 4> alarm{};
  std::array<bool, 18> io{};
};
std::string MakeEncoderInfo(const ChannelMarks& marks, const TextTable& texts);
std::string MakeCameraInfo(const ChannelMarks& marks, const TextTable& texts);
std::string MakeIoInfo(const ChannelMarks& marks, const TextTable& texts);

}  // namespace tuvo::setup
