/*
 * Builds the byte strings that steer a serial camera and reads its answers. In each string built
 * here the low digit of the first byte equals the number of bytes after it. For an answer,
 * SerialReplyBytes first takes the serial bytes out of the datagram, and SerialPositionValue then
 * reads a position from them.
 */
#include "services/com-brevlinks/control/serial_commands.h"

#include <algorithm>

#include "services/com-brevlinks/codec/brevlinks_datagram.h"

namespace tuvo::brevlinks {
namespace {

constexpr int32_t kTwoGroups = (1 << 14) - 1;

// Rows of kMoves are picked by the index of SerialMove's actions array, so both must keep the same
// axis order.
struct AxisMoves {
  uint8_t stop;
  uint8_t one;
  uint8_t two;
};
// pan, tilt, zoom, focus, iris: the command bytes of stop, action 1 and action 2.
constexpr AxisMoves kMoves[] = {
    {0x02, 0x01, 0x00}, {0x05, 0x04, 0x03}, {0x0E, 0x0D, 0x0C}, {0x0B, 0x0A, 0x09}, {0x08, 0x06, 0x07}};

}  // namespace

SerialBytes SerialQuery(uint8_t axis) { return {0x82, 0x03, axis}; }

// Example: 300 splits into 2 and 44 (2 * 128 + 44). Negative values become 0, and those above
// 16383 become 16383.
SerialBytes SerialPosition(uint8_t axis, int32_t value) {
  const int32_t v = std::clamp(value, 0, kTwoGroups);
  if (v < 128) return {0x83, 0x43, axis, static_cast<uint8_t>(v)};
  return {0x84, 0x43, axis, static_cast<uint8_t>(v >> 7), static_cast<uint8_t>(v & 0x7F)};
}

SerialBytes SerialAutoFocus() { return {0x82, 0x45, 0x1F}; }

SerialBytes SerialAutoPan(bool on) { return {0x83, 0x42, 0x19, static_cast<uint8_t>(on ? 1 : 0)}; }

SerialBytes SerialMove(const SerialTrigger& t) {
  const int32_t actions[] = {t.pan, t.tilt, t.zoom, t.focus, t.iris};
  for (size_t axis = 0; axis < 5; ++axis) {
    const int32_t action = actions[axis];
    if (action < 0) continue;
    const AxisMoves& m = kMoves[axis];
    // A stop ends the search as well: pan 0 with tilt 1 sends only the pan stop.
    if (action == 0) return {0x82, 0x45, m.stop};
    // Pan and tilt speeds run from 16 on; the lens speeds are a third.
    const int32_t speed = axis < 2 ? t.speed * 16 / 10 + 16 : t.speed / 3;
    // Speed 50 gives 96 for pan and 16 for zoom; pan and tilt reach the limit of 127 from speed 70
    // on.
    return {0x83, 0x45, action == 1 ? m.one : m.two, static_cast<uint8_t>(std::clamp(speed, 0, 127))};
  }
  return {};
}

std::optional<SerialBytes> SerialReplyBytes(std::span<const uint8_t> d, SerialReplyError* error) {
  constexpr size_t kBytesAt = 28;
  auto fail = [&](SerialReplyError e) {
    if (error != nullptr) *error = e;
    return std::nullopt;
  };
  const std::optional<uint16_t> code = WordAt(d, 1);
  const std::optional<uint16_t> result = WordAt(d, 2);
  // The result is the high byte of word 2 (byte 5); 0 is success.
  if (!code || (*code != kAckCode && *code != kNakCode) || !result || (*result >> 8) != 0) {
    return fail(SerialReplyError::kResult);
  }
  const size_t count = ByteAt(d, 15).value_or(0);
  // A count of 3 needs at least 31 bytes. A count of 0 in a datagram of 28 bytes succeeds with an
  // empty result, not nullopt.
  if (count > kSerialMaxBytes || d.size() < kBytesAt + count) return fail(SerialReplyError::kSize);
  if (error != nullptr) *error = SerialReplyError::kNone;
  return SerialBytes(d.begin() + kBytesAt, d.begin() + static_cast<std::ptrdiff_t>(kBytesAt + count));
}

// The bytes A0 x x x 2 44 give 300. A bare 0xA0 accepts a command but holds no value, hence
// nullopt.
std::optional<int32_t> SerialPositionValue(std::span<const uint8_t> answer) {
  if (answer.empty() || answer[0] != kSerialAccept) return std::nullopt;
  if (answer.size() == 5) return answer[4];
  if (answer.size() == 6) return answer[4] * 128 + answer[5];
  return std::nullopt;
}

}  // namespace tuvo::brevlinks
