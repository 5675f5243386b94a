#pragma once
// What a camera's alarm notification says (code 2448): the camera's IPv4
// address in words 2 and 3 (first octet in byte 4), the event value (word
// 4) and the alarm input (word 5: 0, 1 or 100 for channels 0, 1 and 2). No
// framework types, so the fuzz target reads it as the alarm server does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tuvo::brevlinks {

inline constexpr uint16_t kAlarmCode = 2448;
// Words 0..6; word 6 is not read.
inline constexpr std::size_t kAlarmNotificationBytes = 14;

struct AlarmNotification {
  uint32_t address = 0;  // first octet in the high byte
  uint16_t event = 0;
  int32_t channel = 0;
};

// nullopt for a datagram of another code, one shorter than the seven words
// of a notification, or an input code other than 0, 1 and 100.
std::optional<AlarmNotification> ReadAlarmNotification(std::span<const uint8_t> datagram);

// "a.b.c.dch[n]": the key a session's subscription is compared with.
std::string AlarmKey(uint32_t address, int32_t channel);
std::string DottedAddress(uint32_t address);

}  // namespace tuvo::brevlinks
