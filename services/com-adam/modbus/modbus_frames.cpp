/*
 * Builds the two requests as fixed byte arrays and judges a reply against the request it answers.
 * CheckReply keeps no state: the caller passes the whole buffer again each time it has grown and
 * stops at the first answer other than kIncomplete. A read reply judged kOk can then go to
 * LevelsOf, which picks the channels out of its coil bytes.
 */
#include "services/com-adam/modbus/modbus_frames.h"

namespace tuvo::adam {
namespace {

constexpr size_t kHeaderBytes = 7;  // transaction, protocol, length, unit
constexpr uint8_t kReadCoils = 0x01;
constexpr uint8_t kWriteCoils = 0x0F;
constexpr uint8_t kExceptionBit = 0x80;
constexpr uint8_t kCoilBytes = 4;  // 32 coils

// High byte first: 0x01, 0x04 gives 260. The caller makes sure that both bytes exist.
uint16_t Word(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

ReplyCheck Malformed(const char* cause) { return {ReplyCheck::kMalformed, 0, cause, 0}; }

}  // namespace

ReadRequest ReadCoilsRequest() { return {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, kReadCoils, 0x00, 0x00, 0x00, 0x20}; }

WriteRequest WriteCoilRequest(int32_t channel, int64_t value) {
  const auto coil = static_cast<uint8_t>((channel + kOutputCoilOffset) & 0xFF);
  return {0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x01, kWriteCoils, 0x00, coil, 0x00, 0x01, 0x01,
          static_cast<uint8_t>(value & 0xFF)};
}

ReplyCheck CheckReply(std::span<const uint8_t> request, std::span<const uint8_t> received) {
  if (request.size() < 12) return Malformed("no request");
  const size_t n = received.size();
  // Each field is judged as soon as it has arrived: garbage fails at once
  // instead of waiting out the time-out for a length it never gives.
  if (n >= 2 && Word(received, 0) != Word(request, 0)) return Malformed("transaction id");
  if (n >= 4 && Word(received, 2) != 0) return Malformed("protocol id");
  if (n < 6) return {};
  const size_t length = Word(received, 4);
  // The length counts from the unit id on, so 6 bytes come before what it covers. The least is 3
  // (unit, function, exception code: a frame of 9), the most 254 (a frame of 260).
  if (length < 3 || length + 6 > kMaxFrameBytes) return Malformed("length");
  if (n >= kHeaderBytes && received[6] != request[6]) return Malformed("unit id");
  const size_t frame = length + 6;
  if (n > frame) return Malformed("bytes after the reply");
  if (n < frame) return {};

  // Exactly one whole frame of at least 9 bytes is here, so bytes 7 and 8 exist; later bytes are
  // read only after the frame size is checked.
  const uint8_t function = received[7];
  if (function == (request[7] | kExceptionBit)) {
    if (frame != 9) return Malformed("exception length");
    return {ReplyCheck::kException, received[8], "", frame};
  }
  if (function != request[7]) return Malformed("function");
  if (function == kReadCoils) {
    // A short coil list would leave levels unread: refused, not padded.
    if (received[8] != kCoilBytes) return Malformed("byte count");
    if (frame != kHeaderBytes + 2 + kCoilBytes) return Malformed("length");
    return {ReplyCheck::kOk, 0, "", frame};
  }
  if (function == kWriteCoils) {
    if (frame != 12) return Malformed("length");
    if (Word(received, 8) != Word(request, 8) || Word(received, 10) != Word(request, 10)) {
      return Malformed("address or quantity");
    }
    return {ReplyCheck::kOk, 0, "", frame};
  }
  return Malformed("function");
}

Levels LevelsOf(std::span<const uint8_t> frame) {
  Levels levels{};
  levels.fill(kUnknownLevel);
  if (frame.size() < 12) return levels;
  for (int32_t ch = 0; ch < 8; ++ch) levels[ch] = (frame[9] >> ch) & 1;
  for (int32_t ch = 0; ch < 4; ++ch) levels[8 + ch] = (frame[10] >> ch) & 1;
  // The lowest bit is the lowest coil: 0x21 here sets channels 12 and 17.
  for (int32_t ch = 0; ch < 6; ++ch) levels[kFirstOutput + ch] = (frame[11] >> ch) & 1;
  return levels;
}

}  // namespace tuvo::adam
