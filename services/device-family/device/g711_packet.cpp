#include "services/device-family/device/g711_packet.h"

namespace tuvo {

uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void WriteBe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

int32_t FindG711PacketStart(const uint8_t* data, int32_t length) {
  if (data == nullptr) return -1;
  // Start code and length decide; the stamp must be there too, since the
  // packet's time is read from it when the packet is started.
  for (int32_t i = 0; i + kG711HeaderBytes <= length; ++i) {
    if (ReadBe32(data + i) == kG711StartCode && ReadBe32(data + i + 4) == kG711AudioBytes) return i;
  }
  return -1;
}

int64_t G711PacketClock::Next(int64_t nowMs, uint32_t stamp) {
  if (nowMs < lastMs_) {
    // Ahead of the clock: a little more, but never a step of 64 ms past it.
    lastMs_ = lastMs_ - nowMs < kG711PacketMs ? lastMs_ + 10 : nowMs;
  } else if (lastStamp_ != 0 && stamp - lastStamp_ >= 1 && stamp - lastStamp_ <= uint32_t{kG711AudioBytes}) {
    lastMs_ += kG711PacketMs;
  } else {
    lastMs_ = nowMs;
  }
  lastStamp_ = stamp;
  return lastMs_;
}

}  // namespace tuvo
