#pragma once
// Small pieces the stream objects share: reading their channel entry from
// the active configuration, and writing the answer to a client command.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

// The tag the device stream objects give their lock waits and log records,
// the priority of their timers, and the last number of a log record about
// their node's outage or recovery (it marks a live node).
inline constexpr int32_t kStreamObjectTag = 0;
inline constexpr int32_t kStreamTimerBelowNormal = -1;
inline constexpr int32_t kStreamLiveNode = 1;

// What a stream object reads of its channel entry (the node) and of the
// unit entry two levels up. Missing keys read as the values tree answers.
struct StreamChannelEntry {
  int32_t channelId = 0;
  int32_t unitId = 0;
  int32_t notConnectTimeoutMs = 0;
  std::string unitIp;
  std::string cameraName;
  std::optional<std::string> multicastIp;
  std::optional<int32_t> multicastPort;
  // What a camera session connects with: the unit's picture port and
  // password, the channel's transmission mode (absent keys: nullopt / empty).
  std::optional<int32_t> unitJpegPort;
  std::optional<std::string> unitPassword;
  std::string transmissionMode;
  std::string notEncodedText;  // the root's "/errorMessage/notEncoded"
};
// Read under the tree's lock (nothing when it is not had).
StreamChannelEntry ReadStreamChannelEntry(UtilValues& config, int32_t nodeId);

// The node text "<service>[0]/unit[u]/ch[c]".
std::string ChannelNodeName(const std::string& service, int32_t unitId, int32_t channelId);

// Replaces the message's values with an answer:
// "/interface", and "/command" and "/param/rate" when given.
void ReplaceWithAnswer(TuvoMessage& message, const char* interfaceName, const std::optional<std::string>& command,
                       std::optional<int32_t> rate = std::nullopt);

}  // namespace tuvo
