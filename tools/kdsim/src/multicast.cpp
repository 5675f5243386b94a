// Multicast pictures of one input as RTP datagrams: a 12-byte header with the
// sequence number and, on the last datagram of a picture, the marker bit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rtp.h"
#include "simulator.h"

namespace kdsim {

// Sends one unit's pictures until stop_ is raised. It returns early, sending nothing, if the frame
// size does not parse, no frames can be had or the socket fails.
void Simulator::MulticastLoop(Unit& unit) {
  const UnitConfig& c = unit.config();
  const auto size = ParseFrameSize(c.framesize);
  const auto frames = size ? media_.Frames(size->first, size->second) : nullptr;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (!frames || fd < 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  // A TTL of 1 keeps the datagrams from being routed beyond the local network; the loop option
  // lets receivers on this host get them.
  const unsigned char ttl = 1;
  const unsigned char loop = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(c.mcast_port));
  inet_pton(AF_INET, c.mcast_group.c_str(), &to.sin_addr);

  RtpPacketizer rtp(static_cast<std::uint16_t>(c.mcast_seq), 0x4B440000u + static_cast<std::uint32_t>(c.id));
  // The rate must not be zero, since this is an integer division. At 25 pictures per second the
  // period is 40,000,000 ns.
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / c.mcast_fps);
  auto next = std::chrono::steady_clock::now();
  std::size_t index = 0;
  while (!stop_.load()) {
    {
      tuvo::UniqueMutexLock lock(stop_mutex_);
      stop_cv_.wait_until(lock.Native(), next, [this] { return stop_.load(); });
    }
    if (stop_.load()) break;
    // Counting from the planned time and not from now keeps the average rate steady. It comes
    // before the Silent check so that a silent unit still waits out each period instead of
    // spinning.
    next += period;
    if (unit.Silent()) continue;
    const auto picture = BuildPicture(frames->bodies[index++ % frames->bodies.size()], c.picture_bytes,
                                      TimeText17(std::chrono::system_clock::now()));
    for (const auto& d : rtp.Packetize(picture)) {
      if (::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
        ++unit.counters().mcast_datagrams;
      }
    }
    ++unit.counters().mcast_pictures;
  }
  ::close(fd);
}

}  // namespace kdsim
