#pragma once
// Writes whole 524-byte packets to a non-blocking connection. A packet the
// connection takes only in part (or not at all) is kept with its remainder,
// and nothing else is written before that remainder: the receiver, which
// reads a stream of packets, stays aligned.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "services/device-family/device/g711_packet.h"

namespace tuvo {

class G711PacketWriter {
 public:
  using Packet = std::array<uint8_t, kG711PacketBytes>;
  // Bytes written, or -errno (as WorkerSocket::Send).
  using WriteFn = std::function<long(const uint8_t* data, std::size_t length)>;

  enum class Result {
    kDone,     // nothing left in hand
    kBlocked,  // the connection is full: the remainder waits for room
    kLost,     // the connection is gone; the packet in hand is dropped
    kFailed,   // another error; the packet in hand is dropped
  };

  // Writes what is left of the packet in hand (kDone when there is none).
  Result Finish(const WriteFn& write);
  // Takes `packet` and writes it; only when nothing is in hand.
  Result Write(const Packet& packet, const WriteFn& write);
  bool HasRemainder() const { return written_ < kG711PacketBytes; }
  // Drops the packet in hand (a new connection starts on a packet border).
  void Reset() { written_ = kG711PacketBytes; }
  // Writes that ended before the packet was written whole.
  uint64_t ShortWrites() const { return shortWrites_; }

 private:
  Packet packet_{};
  int32_t written_ = kG711PacketBytes;  // bytes of packet_ written; the whole size: none in hand
  uint64_t shortWrites_ = 0;
};

}  // namespace tuvo
