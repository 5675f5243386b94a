// The reply check on any bytes as a module might send them, fed in pieces
// whose size the first byte chooses, for a read and a write request alike.
// A verdict is final: once a reply is judged, more bytes never make it good;
// a good reply is exactly one frame of the request's function, and the
// levels of a good read are 0 or 1.
#include <cstddef>
#include <cstdint>
#include <span>

#include "services/com-adam/modbus/modbus_frames.h"

namespace {

void Check(std::span<const uint8_t> request, std::span<const uint8_t> bytes, size_t step) {
  using tuvo::adam::ReplyCheck;
  bool judged = false;
  for (size_t have = 0; have < bytes.size();) {
    have = std::min(bytes.size(), have + step);
    const ReplyCheck check = tuvo::adam::CheckReply(request, bytes.first(have));
    if (check.kind == ReplyCheck::kIncomplete) {
      if (judged || have > tuvo::adam::kMaxFrameBytes) __builtin_trap();
      continue;
    }
    judged = true;
    if (check.kind == ReplyCheck::kOk) {
      if (check.frameBytes != have || bytes[7] != request[7]) __builtin_trap();
      if (request[7] == 0x01) {
        for (const uint8_t level : tuvo::adam::LevelsOf(bytes.first(have))) {
          if (level > 1) __builtin_trap();
        }
      }
    }
    return;  // a module's further bytes are never read after a verdict
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t step = 1 + data[0] % 16;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const auto read = tuvo::adam::ReadCoilsRequest();
  const auto write = tuvo::adam::WriteCoilRequest(12 + data[0] % 6, data[0] >> 6);
  Check(read, bytes, step);
  Check(write, bytes, step);
  return 0;
}
