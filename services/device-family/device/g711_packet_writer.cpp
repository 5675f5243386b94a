#include "services/device-family/device/g711_packet_writer.h"

#include <cerrno>

#include "platform/worker/worker_socket.h"

namespace tuvo {

G711PacketWriter::Result G711PacketWriter::Finish(const WriteFn& write) {
  while (HasRemainder()) {
    const long n = write(packet_.data() + written_, static_cast<std::size_t>(kG711PacketBytes - written_));
    if (n > 0) {
      written_ += static_cast<int32_t>(n);
      if (HasRemainder()) {
        // Taken in part: the rest is tried again at once, and when the
        // connection is full that shows as the next result.
        ++shortWrites_;
      }
      continue;
    }
    if (n == -EAGAIN || n == -EWOULDBLOCK || n == -EINTR || n == 0) {
      ++shortWrites_;
      return Result::kBlocked;
    }
    Reset();
    return platform::IsConnectionLost(static_cast<int>(-n)) ? Result::kLost : Result::kFailed;
  }
  return Result::kDone;
}

G711PacketWriter::Result G711PacketWriter::Write(const Packet& packet, const WriteFn& write) {
  if (HasRemainder()) return Result::kBlocked;
  packet_ = packet;
  written_ = 0;
  return Finish(write);
}

}  // namespace tuvo
