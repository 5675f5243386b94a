/*
 * Translates request codes and positions into the byte frames of a camera's serial line, and its
 * replies back into numbers. The variant of a model selects the scale in both directions, so a
 * formula changed in a frame builder needs its inverse changed in SerialReplyValue.
 * SerialReplyReader cuts replies out of the incoming bytes, ReadValue takes the raw number from
 * one, and SerialReplyValue scales it. Only the reader keeps state between calls.
 */
#include "services/device-family/wire/serial_protocol.h"

#include <algorithm>
#include <string>

namespace tuvo {
namespace {

constexpr uint8_t kAccepted = 0xA0;
constexpr uint8_t kQuery = 0x03;
constexpr uint8_t kPosition = 0x43;
constexpr uint8_t kSwitch = 0x42;
constexpr uint8_t kMotion = 0x45;
constexpr int64_t kTwoGroups = (1 << 14) - 1;

// The fewest 7-bit groups that hold the value: 127 takes one, 128 two, 16384 three.
int GroupsFor(int64_t value) { return value <= 127 ? 1 : (value <= kTwoGroups ? 2 : 3); }

// Brings the value into the range its groups can hold, so a negative one is sent as 0.
SerialFrame Value(uint8_t command, int64_t value, int maxGroups) {
  const int64_t limit = maxGroups == 3 ? (1 << 21) - 1 : kTwoGroups;
  value = std::clamp<int64_t>(value, 0, limit);
  return MakeSerialValueFrame(kPosition, command, static_cast<uint32_t>(value), GroupsFor(value));
}

// Pan limit of a variant (a pan at or above it is sent as 0).
int64_t PanLimit(int variant) {
  switch (variant) {
    case 1: return 7200;
    case 2: case 4: case 5: return 6400;
    case 3: return 2880;
    case 6: return 36000;
    default: return 0;
  }
}

// Variant 1 gets 0 to 3. The others, except 7, get even numbers from 16 to 30: w = 1 gives (1 + 7)
// * 2 = 16, and w = 0 counts as 1.
uint8_t SpeedByte(int variant, int32_t w) {
  w = std::clamp(w, 0, 10);
  if (variant == 7) return 0;
  if (variant == 1) return static_cast<uint8_t>(w / 3);
  return static_cast<uint8_t>((std::clamp(w, 1, 8) + 7) * 2);
}

uint8_t ZoomSpeedByte(int variant, int32_t w) {
  if (variant == 7) return 0;
  return static_cast<uint8_t>(std::clamp(w, 0, 10) / 3);
}

// The first byte of a frame is 0x80 plus the number of bytes after it: 0x83 here and in Move, 0x82
// in Stop.
SerialFrame Switch(uint8_t command, uint8_t on) { return {0x83, kSwitch, command, on}; }
SerialFrame Move(uint8_t command, uint8_t speed) { return {0x83, kMotion, command, speed}; }
SerialFrame Stop(uint8_t command) { return {0x82, kMotion, command}; }

}  // namespace

int SerialVariantOfModel(std::string_view model) {
  static constexpr std::pair<std::string_view, int> kModels[] = {
      {"KP-201", 1}, {"KP-208", 1}, {"KP-202", 2}, {"KP-209", 2}, {"KP-203", 3}, {"KP-206", 3},
      {"KP-204", 4}, {"KP-207", 5}, {"KP-205", 6}, {"KP-210", 6}, {"KR-301", 7}};
  // The name must match exactly. An unknown model gets 0, for which the position frames carry 0
  // and replies convert to 0.
  for (const auto& [name, variant] : kModels) {
    if (name == model) return variant;
  }
  return 0;
}

SerialFrame MakeSerialValueFrame(uint8_t klass, uint8_t command, uint32_t value, int groups) {
  SerialFrame frame = {static_cast<uint8_t>(0x82 + groups), klass, command};
  // The highest group goes first, with the top bit of each byte clear: 300 in two groups is 0x02
  // 0x2C, as 2 * 128 + 44 = 300.
  for (int g = groups - 1; g >= 0; --g) frame.push_back(static_cast<uint8_t>((value >> (7 * g)) & 0x7F));
  return frame;
}

SerialFrame SerialPanFrame(int variant, int32_t pan) {
  const int64_t p = std::clamp<int64_t>(pan, 0, 1000000);
  int64_t v = 0;
  switch (variant) {
    case 1: v = p / 5; break;
    case 2: case 4: case 5: v = 8 * p / 45; break;
    case 3: v = 36 * p / 450; break;
    case 6: v = p; break;
    default: v = 0;
  }
  // In variants 1 to 6 a pan of 36000 lands exactly on the limit: 36000 / 5 = 7200 for variant 1,
  // while 35999 gives 7199 and stays.
  if (v >= PanLimit(variant)) v = 0;  // a result at the variant's limit is sent as 0
  // Three groups are allowed because variant 6 sends pan unscaled, up to 35999, and two end at
  // 16383.
  return Value(0x04, v, 3);
}

SerialFrame SerialTiltFrame(int variant, int32_t tilt) {
  const int64_t t = std::clamp<int64_t>(tilt, -9000, 15000);
  int64_t v = 0;
  switch (variant) {
    case 1: v = t / 3; break;
    case 2: case 4: case 5: v = 16 * t / 45; break;
    case 3: v = 2 * t / 25; break;
    // The offset lets this variant send some negative tilts: -500 becomes 500, and anything lower
    // also ends at 500. In variants 1 to 5 negative tilts are clamped to 0 by Value.
    case 6: v = std::max<int64_t>(t + 1000, 500); break;
    default: return {0x83, kPosition, 0x05, 0x00};
  }
  return Value(0x05, v, 2);
}

SerialFrame SerialZoomFrame(int variant, int32_t zoom) {
  const int64_t z = std::clamp<int64_t>(zoom, 0, 10000);
  // Variants 2 to 6 count down as zoom grows: variant 2 sends 761 * 10000 / 1250 + 32 = 6120 for
  // zoom 0 and 32 for 10000. Variant 1 counts up from 4.
  const int64_t b = 10000 - z;
  int64_t v = 0;
  switch (variant) {
    case 1: v = 83 * z / 5000 + 4; break;
    case 2: v = 761 * b / 1250 + 32; break;
    case 3: v = 127 * b / 1000 + 64; break;
    case 4: v = 3217 * b / 10000 + 64; break;
    case 5: v = 3089 * b / 10000 + 64; break;
    case 6: v = 683 * b / 2500 + 64; break;
    default: return {0x83, kPosition, 0x02, 0x00};
  }
  return Value(0x02, v, 2);
}

std::optional<SerialFrame> SerialRequestFrame(int variant, int code, int32_t w, int32_t /*l*/) {
  switch (code) {
    case 1: return SerialFrame{0x82, kQuery, 0x04};
    case 2: return SerialFrame{0x82, kQuery, 0x05};
    case 3: return SerialFrame{0x82, kQuery, 0x02};
    case 4: return SerialPanFrame(variant, w);
    case 5: return SerialZoomFrame(variant, w);
    // In each of these pairs the even code switches on (1) and the odd one off (0).
    case 7: case 8: return Switch(0x04, code == 8);
    case 9: case 10: return Switch(0x05, code == 10);
    case 11: case 12: return Switch(0x06, code == 12);
    case 13: case 14: return Switch(0x19, code == 14);
    case 15: return Move(0x00, SpeedByte(variant, w));
    case 16: return Move(0x01, SpeedByte(variant, w));
    case 17: return Stop(0x02);
    case 18: return Move(0x03, SpeedByte(variant, w));
    case 19: return Move(0x04, SpeedByte(variant, w));
    case 20: return Stop(0x05);
    // These two scale w to 0 to 3 for every variant; ZoomSpeedByte does the same but gives 0 for
    // variant 7.
    case 21: return Move(0x09, static_cast<uint8_t>(std::clamp(w, 0, 10) / 3));
    case 22: return Move(0x0A, static_cast<uint8_t>(std::clamp(w, 0, 10) / 3));
    case 23: return Stop(0x0B);
    case 24: return Stop(0x1F);
    case 25: return Move(0x0C, ZoomSpeedByte(variant, w));
    case 26: return Move(0x0D, ZoomSpeedByte(variant, w));
    case 27: return Stop(0x0E);
    default: return std::nullopt;
  }
}

int32_t SerialReplyValue(int variant, int code, uint32_t value) {
  const int64_t n = value;
  // This is 125 * (n - 64), which takes off the offset 64 that zoom variants 3 to 6 add. Variant 4
  // at zoom 0 sends 3281; d is then 125 * 3217, and 10000 - 80 * d / 3217 is 0 again.
  const int64_t d = 125 * n - 8000;
  if (code == 1) {
    switch (variant) {
      case 1: return static_cast<int32_t>(5 * n);
      // Both directions round down, so a position can come back slightly lower: pan 100 is sent as
      // 17 and read as 95.
      case 2: case 4: case 5: return static_cast<int32_t>(45 * n / 8);
      case 3: return static_cast<int32_t>(450 * n / 36);
      case 6: return static_cast<int32_t>(n);
      default: return 0;
    }
  }
  if (code == 2) {
    switch (variant) {
      case 1: return static_cast<int32_t>(3 * n);
      case 2: case 4: case 5: return static_cast<int32_t>(45 * n / 16);
      case 3: return static_cast<int32_t>(25 * n / 2);
      case 6: return static_cast<int32_t>(n - 1000);
      default: return 0;
    }
  }
  if (code == 3) {
    switch (variant) {
      case 1: return static_cast<int32_t>((n - 4) * 5000 / 83);
      case 2: return static_cast<int32_t>(10000 - (n - 32) * 1250 / 761);
      case 3: return static_cast<int32_t>(10000 - 8 * d / 127);
      case 4: return static_cast<int32_t>(10000 - 80 * d / 3217);
      case 5: return static_cast<int32_t>(10000 - 80 * d / 3089);
      case 6: return static_cast<int32_t>(10000 - 20 * d / 683);
      default: return 0;
    }
  }
  return 0;
}

SerialReplyReader::Result SerialReplyReader::Append(const uint8_t* data, std::size_t length, bool query) {
  // A camera answers with a few bytes; more than a read's worth waiting is
  // noise, kept only from its end.
  pending_.insert(pending_.end(), data, data + length);
  if (pending_.size() > 100) pending_.erase(pending_.begin(), pending_.end() - 100);
  if (pending_.empty()) return Result::kNeedMore;
  // Outside a query, or when the first byte is not kAccepted, one byte is the whole reply, so
  // noise leaves one byte per call.
  std::size_t size = 1;
  if (query && pending_[0] == kAccepted) {
    if (pending_.size() < 2) return Result::kNeedMore;
    const uint8_t head = pending_[1];
    // The second byte gives the count after it: 0x84 means 2 + 4 = 6 bytes in all. Outside 0x82 to
    // 0x85 the reply ends after these two.
    size = (head >= 0x82 && head <= 0x85) ? 2 + (head - 0x80) : 2;
  }
  if (pending_.size() < size) return Result::kNeedMore;
  reply_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
  // Bytes behind the reply wait for the next call, as each call yields at most one reply.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
  return Result::kComplete;
}

bool SerialReplyReader::ReadValue(const std::vector<uint8_t>& reply, uint8_t command, uint32_t& n) {
  // Cleared first, so a failed read leaves 0 and no old value.
  n = 0;
  if (reply.size() < 5 || reply[0] != kAccepted || reply[2] != kPosition || reply[3] != command) return false;
  // The count byte also covers class and command, so 0x84 means two groups.
  const int groups = reply[1] - 0x82;
  if (groups < 1 || groups > 3 || reply.size() < static_cast<std::size_t>(4 + groups)) return false;
  // Undoes MakeSerialValueFrame: 0x02 0x2C gives (2 << 7) | 44 = 300.
  for (int g = 0; g < groups; ++g) n = (n << 7) | (reply[4 + g] & 0x7F);
  return true;
}

}  // namespace tuvo
