// The alarm datagram reader on any bytes: each channel is raised exactly
// when its marker lies inside the text the camera sent (up to a zero byte
// and the 10000 bytes a datagram keeps), never from bytes past them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "services/com-kd103/udp_alarm_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const auto marks = tuvo::kd103::ReadAlarmMarkers(datagram);
  std::size_t end = std::min(size, tuvo::kd103::kAlarmDatagramBytes);
  if (const void* zero = end > 0 ? std::memchr(data, 0, end) : nullptr) end = static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - data);
  const char* const markers[] = {"Alarm1", "Alarm2", "Motion"};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string_view marker = markers[k];
    bool found = false;
    for (std::size_t at = 0; at + marker.size() <= end && !found; ++at) {
      found = std::memcmp(data + at, marker.data(), marker.size()) == 0;
    }
    if (found != marks[k]) __builtin_trap();
  }
  return 0;
}
