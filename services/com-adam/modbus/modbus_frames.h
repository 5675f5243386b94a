#pragma once
// The two Modbus/TCP requests the I/O modules are sent (read all coils,
// write one coil) and the check of a reply as its bytes come in. A reply is
// taken only when every field agrees with its request: transaction id,
// protocol 0, unit id, the length field against the bytes that follow,
// the function (or its exception form), and the byte count or the echoed
// address and quantity. Anything else fails the exchange, so a short or a
// stray reply is never read as levels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tuvo::adam {

// Channels as clients number them: 0–11 the inputs, 12–17 the outputs.
inline constexpr int32_t kChannelCount = 18;
inline constexpr int32_t kFirstOutput = 12;
inline constexpr int32_t kLastOutput = 17;
// An output's coil address is its channel + 4 (outputs sit at 16–21).
inline constexpr int32_t kOutputCoilOffset = 4;
// The level of a channel not read yet.
inline constexpr uint8_t kUnknownLevel = 127;
// The largest Modbus/TCP frame: a 7-byte header and 253 bytes of PDU.
inline constexpr size_t kMaxFrameBytes = 260;

using Levels = std::array<uint8_t, kChannelCount>;
using ReadRequest = std::array<uint8_t, 12>;
using WriteRequest = std::array<uint8_t, 14>;

// Read coils 0–31 (function 1), transaction 0, unit 1.
ReadRequest ReadCoilsRequest();
// Write multiple coils (function 15) with one coil: the channel's coil,
// the value's low byte as the coil byte (the module takes its bit 0: odd
// values switch on, even ones off).
WriteRequest WriteCoilRequest(int32_t channel, int64_t value);

inline bool IsOutputChannel(int32_t channel) { return channel >= kFirstOutput && channel <= kLastOutput; }

struct ReplyCheck {
  enum Kind { kIncomplete, kOk, kException, kMalformed };
  Kind kind = kIncomplete;
  int32_t exceptionCode = 0;  // kException: the module's exception code
  const char* cause = "";     // kMalformed: what was wrong
  size_t frameBytes = 0;      // kOk and kException: the bytes of the frame
};

// Judges the bytes received so far for `request`. kIncomplete asks for
// more; every other answer is final. Bytes beyond the frame make it
// malformed (a module sends one reply per request).
ReplyCheck CheckReply(std::span<const uint8_t> request, std::span<const uint8_t> received);

// The 18 levels of a checked read reply (function 1 over 32 coils).
Levels LevelsOf(std::span<const uint8_t> frame);

}  // namespace tuvo::adam
