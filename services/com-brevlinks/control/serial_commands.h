#pragma once
// The byte strings that steer a serial camera behind the KD-101 encoder.
// They travel inside serial-data datagrams; the camera answers 0xA0 for an
// accepted command and, for a query, 0xA0 followed by the value.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tuvo::brevlinks {

using SerialBytes = std::vector<uint8_t>;

inline constexpr uint8_t kSerialAccept = 0xA0;
inline constexpr uint8_t kSerialAxisPan = 0x04;
inline constexpr uint8_t kSerialAxisTilt = 0x05;
inline constexpr uint8_t kSerialAxisZoom = 0x02;
// The most serial bytes one datagram carries.
inline constexpr size_t kSerialMaxBytes = 8;

// Position query of an axis (0x82 0x03 axis).
SerialBytes SerialQuery(uint8_t axis);
// Absolute position of an axis: 0x83 0x43 axis low7, or 0x84 0x43 axis high7
// low7 from 128 on; the value is kept within two 7-bit groups.
SerialBytes SerialPosition(uint8_t axis, int32_t value);
SerialBytes SerialAutoFocus();
SerialBytes SerialAutoPan(bool on);

// Actions as the trigger reads them: -1 not given, 0 stop, 1 and 2 the two
// directions. Only the first given axis (pan, tilt, zoom, focus, iris) is
// sent; empty when none is given.
struct SerialTrigger {
  int32_t pan = -1, tilt = -1, zoom = -1, focus = -1, iris = -1;
  int32_t speed = 0;
};
SerialBytes SerialMove(const SerialTrigger& trigger);

// The serial bytes a serial-data reply carries (from byte 28, count in byte
// 15, at most 8): nullopt when it is no acknowledgement, its result (byte 5)
// is not 0, or the count is more than 8 or more than the datagram holds.
enum class SerialReplyError { kNone, kResult, kSize };
std::optional<SerialBytes> SerialReplyBytes(std::span<const uint8_t> datagram, SerialReplyError* error = nullptr);

// The value of a position answer: 0xA0 first, a 5-byte answer carries it in
// byte 4, a 6-byte one in bytes 4 and 5 (byte 4 * 128 + byte 5); nullopt
// for any other answer.
std::optional<int32_t> SerialPositionValue(std::span<const uint8_t> answer);

}  // namespace tuvo::brevlinks
