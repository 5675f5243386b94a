/*
 * Sorts one datagram by its code word and reads the fields that kind carries. The kind stays
 * garbage until everything it needs has been read, so an early return on a short datagram needs no
 * marking of its own. The sequence may be filled in even then.
 */
#include "services/com-brevlinks/stream/camera_datagram.h"

namespace tuvo::brevlinks {
namespace {
constexpr uint16_t kHeaderCode = 251;
constexpr uint16_t kBlockCode = 252;
constexpr size_t kAckStatusWord = 3;
constexpr size_t kPageWord = 8;
constexpr size_t kPagesWord = 9;
}  // namespace

CameraDatagram ReadCameraDatagram(std::span<const uint8_t> datagram) {
  CameraDatagram d;
  const auto sequence = WordAt(datagram, 0);
  const auto code = WordAt(datagram, 1);
  if (!sequence || !code) return d;
  d.sequence = *sequence;
  if (*code == kAckCode) {
    const auto status = WordAt(datagram, kAckStatusWord);
    if (!status) return d;
    d.kind = DatagramKind::kAck;
    d.status = *status;
    return d;
  }
  if (*code == kHeaderCode) {
    const auto payload = HeaderPayload(datagram);
    if (!payload) return d;
    d.kind = DatagramKind::kHeader;
    d.payload = *payload;
    return d;
  }
  if (*code == kBlockCode) {
    const auto payload = BlockPayload(datagram);
    if (!payload) return d;
    d.kind = DatagramKind::kBlock;
    d.page = WordAt(datagram, kPageWord).value_or(0);
    d.pages = WordAt(datagram, kPagesWord).value_or(0);
    d.payload = *payload;
    return d;
  }
  // Long enough but with another code: the session skips it without counting it as garbage.
  d.kind = DatagramKind::kOther;
  return d;
}

}  // namespace tuvo::brevlinks
