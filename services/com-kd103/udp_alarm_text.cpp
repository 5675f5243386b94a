#include "services/com-kd103/udp_alarm_text.h"

#include <algorithm>

namespace tuvo::kd103 {

std::array<bool, kAlarmChannels> ReadAlarmMarkers(std::string_view datagram) {
  std::string_view text = datagram.substr(0, std::min(datagram.size(), kAlarmDatagramBytes));
  // The camera's text is a C string: what follows a zero byte is not read.
  if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  return {text.find("Alarm1") != std::string_view::npos, text.find("Alarm2") != std::string_view::npos,
          text.find("Motion") != std::string_view::npos};
}

}  // namespace tuvo::kd103
