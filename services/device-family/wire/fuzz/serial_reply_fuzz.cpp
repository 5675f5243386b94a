// The serial reply reader on any bytes, as query and as plain replies.
#include <cstddef>
#include <cstdint>

#include "services/device-family/wire/serial_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Bit 0 of the first byte picks the reply kind, the bits above it the read size: 0x07 means
  // query replies in reads of 4.
  const bool query = (data[0] & 1) != 0;
  const std::size_t step = 1 + (data[0] >> 1) % 8;
  tuvo::SerialReplyReader reader;
  for (std::size_t at = 1; at < size; at += step) {
    // The last read is cut short so that it ends with the input.
    const std::size_t n = at + step <= size ? step : size - at;
    if (reader.Append(data + at, n, query) == tuvo::SerialReplyReader::Result::kComplete) {
      if (reader.Reply().size() > tuvo::SerialReplyReader::kMaxReply) __builtin_trap();
      uint32_t value = 0;
      for (uint8_t command : {0x02, 0x04, 0x05}) {
        // Three groups of 7 bits hold at most 21 bits.
        if (tuvo::SerialReplyReader::ReadValue(reader.Reply(), command, value) && value >= (1U << 21)) __builtin_trap();
        for (int variant = 0; variant <= 7; ++variant) (void)tuvo::SerialReplyValue(variant, 1 + variant % 3, value);
      }
    }
  }
  return 0;
}
