#pragma once
// The alarm datagram of the KD-103 and KD-106 cameras: free text in which
// "Alarm1", "Alarm2" and "Motion" (case matters, anywhere in the text) raise
// channels 0, 1 and 2 of the sending unit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tuvo::kd103 {

inline constexpr int32_t kAlarmChannels = 3;
// Longest datagram kept; a longer one is cut by the socket.
inline constexpr std::size_t kAlarmDatagramBytes = 10000;

// Which channels a datagram raises. Only the first kAlarmDatagramBytes
// bytes count; a zero byte ends the text.
std::array<bool, kAlarmChannels> ReadAlarmMarkers(std::string_view datagram);

}  // namespace tuvo::kd103
