// The alarm block reader on any bytes, cut into reads at sizes the input's
// first byte chooses, with a small block capacity: every block it gives
// ends with the empty line and fits the capacity, and the memory it holds
// never passes the capacity.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/device-family/wire/alarm_block_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t step = 1 + data[0] % 97;
  tuvo::AlarmBlockReader reader(300);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, step);
    rest.remove_prefix(piece.size());
    reader.Feed(piece, [&](std::string_view block) {
      if (block.size() > reader.Capacity() || !block.ends_with("\r\n\r\n")) __builtin_trap();
      if (block.substr(0, block.size() - 4).find("\r\n\r\n") != std::string_view::npos) __builtin_trap();
      for (int32_t k = 1; k <= 4; ++k) {
        if (tuvo::AlarmStatusValue(block, tuvo::AlarmPinPrefix(k)).find("\r\n") != std::string::npos) __builtin_trap();
        (void)tuvo::AlarmStatusValue(block, tuvo::AlarmMotionPrefix(k));
      }
    });
    if (reader.Held() > reader.Capacity() || reader.Pending() > reader.Capacity()) __builtin_trap();
  }
  return 0;
}
