#pragma once
// The device's G.711 audio packet, in both directions: three unsigned 32-bit
// big-endian words (start code 128, audio length 512, stamp) and 512 bytes
// of µ-law, 524 bytes in all; 64 ms of sound at 8000 samples per second.
// Also the names the audio sessions and their service objects share: the
// channels, the interfaces, the unit's audio-to-device channel states, and
// the rule that gives each received packet its time.
#include <cstdint>

#include "services/device-family/device/unit_channel_state.h"

namespace tuvo {

inline constexpr uint32_t kG711StartCode = 128;
inline constexpr int32_t kG711AudioBytes = 512;
inline constexpr int32_t kG711HeaderBytes = 12;
inline constexpr int32_t kG711PacketBytes = kG711HeaderBytes + kG711AudioBytes;
inline constexpr int32_t kG711PacketMs = 64;

// Channel numbers of the two audio sessions of a unit.
inline constexpr int32_t kG711OutChannel = 10;  // audio from the device
inline constexpr int32_t kG711InChannel = 11;   // audio to the device

// Interfaces of the audio service objects (nodes "[0]/unit[N]/ch[10|11]").
inline constexpr char kG711OutInterface[] = "stream.audio.g711.out";
inline constexpr char kG711InInterface[] = "stream.audio.g711.in";

// The unit record's audio-to-device channel state (index 0).
namespace g711in = unit_channel;

uint32_t ReadBe32(const uint8_t* p);
void WriteBe32(uint8_t* p, uint32_t value);

// Offset of the first packet start in `data`: the start code followed by the
// length 512. A start code whose length field is another value is no packet
// start and the search goes on after it. -1 when there is none; a start code
// too near the end to show its whole 12-byte header also gives -1, and since
// the caller keeps the tail of the data for the next search, it is looked at
// again then.
int32_t FindG711PacketStart(const uint8_t* data, int32_t length);

// Times the received packets: runs in 64 ms steps with the device's stamps,
// never more than 64 ms ahead of the clock, and falls back to the clock when
// the stamps jump (a stamp that goes back or forward by more than 512).
class G711PacketClock {
 public:
  // `startMs`: the time the packets must not go back behind (0: none yet).
  explicit G711PacketClock(int64_t startMs = 0) : lastMs_(startMs) {}
  // The time (wall milliseconds) of a packet with `stamp` that arrives at `nowMs`.
  int64_t Next(int64_t nowMs, uint32_t stamp);

 private:
  int64_t lastMs_;          // the last packet time
  uint32_t lastStamp_ = 0;  // 0: no packet yet
};

}  // namespace tuvo
