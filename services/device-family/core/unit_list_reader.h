#pragma once
// What the object manager reads of one service name's active configuration:
// /comServiceInfo and the units of /unitList with their channel lists, in
// the order of the tree. A missing integer reads as the tree answers (-1),
// a missing text as empty; nothing is defaulted here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/values/tree/util_values.h"

namespace tuvo {

struct ChannelEntry {
  int32_t nodeId = -1;  // the entry's id in the tree: the object's Create argument
  int32_t id = -1;
  // Picture channels.
  std::string transmissionMode;
  int32_t framerate = -1;
  std::string framesize;
  // Audio channels.
  int32_t assured = -1;
  int32_t lowdelay = -1;
  // Serial ports.
  std::string type;
};

struct UnitEntry {
  int32_t nodeId = -1;
  int32_t slotValue = -1;  // the entry's own value: its slot within the name
  int32_t id = -1;
  std::string ip;
  int32_t httpPort = -1, alarmPort = -1, jpegPort = -1, g711Port = -1, g711InPort = -1, com1Port = -1,
          com2Port = -1;
  std::string userName;
  std::optional<std::string> password;  // none or empty: the unit record's default password
  std::vector<ChannelEntry> alarmChannels;
  std::vector<ChannelEntry> jpegChannels;
  std::vector<ChannelEntry> g711Channels;
  std::vector<ChannelEntry> serialChannels;
};

struct UnitList {
  int32_t searchHttpPort = -1;
  bool serialContConnect = false;
  // /comServiceInfo/defaultPassword: the password of every unit record until
  // its unit's own is set; empty when the setting is absent. The
  // configuration files are readable by the service user only.
  std::string defaultPassword;
  std::vector<UnitEntry> units;  // every child of /unitList, also those without an address
};

// Reads under the tree's lock; an empty list when the lock is not had.
UnitList ReadUnitList(UtilValues& config);

}  // namespace tuvo
