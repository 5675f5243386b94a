#include "services/com-brevlinks/control/alarm_notification.h"

#include "services/com-brevlinks/codec/brevlinks_datagram.h"

namespace tuvo::brevlinks {

std::optional<AlarmNotification> ReadAlarmNotification(std::span<const uint8_t> d) {
  if (WordAt(d, 1) != kAlarmCode) return std::nullopt;
  // The notification is seven words; a shorter datagram is not one, even
  // when the words read here happen to be whole.
  if (d.size() < kAlarmNotificationBytes) return std::nullopt;
  AlarmNotification n;
  n.address = static_cast<uint32_t>(d[4]) << 24 | static_cast<uint32_t>(d[5]) << 16 |
              static_cast<uint32_t>(d[6]) << 8 | d[7];
  n.event = *WordAt(d, 4);
  switch (*WordAt(d, 5)) {
    case 0: n.channel = 0; break;
    case 1: n.channel = 1; break;
    case 100: n.channel = 2; break;
    default: return std::nullopt;
  }
  return n;
}

std::string DottedAddress(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

std::string AlarmKey(uint32_t address, int32_t channel) {
  return DottedAddress(address) + "ch[" + std::to_string(channel) + "]";
}

}  // namespace tuvo::brevlinks
