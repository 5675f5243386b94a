// The unit's ports that carry no HTTP: the alarm status push, the audio
// input and the serial pass-through.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "g711.h"
#include "net.h"
#include "sessions.h"

namespace kdsim {
namespace {

using Clock = std::chrono::steady_clock;

// The slowread fault's pace: this many bytes per read, this pause before each.
constexpr std::size_t kSlowReadBytes = 100;
constexpr int kSlowReadPauseMs = 2;

// Reads what is there (at most `most` bytes); false when the peer went.
bool ReadSome(int fd, std::vector<std::uint8_t>& out, std::size_t most = 4096) {
  std::uint8_t buf[4096];
  const ssize_t n = ::recv(fd, buf, std::min(most, sizeof buf), 0);
  if (n == 0) return false;
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  out.assign(buf, buf + n);
  return true;
}

}  // namespace

void ServeAlarm(SimContext& ctx, Unit& unit, int fd) {
  // A block on connecting, on every change, and again every period; the
  // system's keep-alive bytes are only counted.
  const auto period = std::chrono::milliseconds(ctx.options.alarm_period_ms);
  std::uint64_t sent_version = ~std::uint64_t{0};
  auto next = Clock::now();
  auto& c = unit.counters();
  while (!ctx.stop.load()) {
    const auto version = unit.alarm_version();
    if ((version != sent_version || Clock::now() >= next) && !unit.Silent()) {
      const std::string block = unit.AlarmBlock();
      if (!SendMessage(unit, fd, std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()))) return;
      ++c.alarm_blocks;
      sent_version = version;
      next = Clock::now() + period;
    }
    std::uint64_t received = 0;
    const bool alive = IdleUntil(fd, Clock::now() + std::chrono::milliseconds(20), ctx.stop, &received);
    c.keepalive_bytes += received;
    if (!alive) return;
  }
}

void ServeAudioIn(SimContext& ctx, Unit& unit, int fd) {
  const std::string peer = PeerAddress(fd);
  auto& c = unit.counters();
  if (!unit.BeginUse(Resource::kAudioIn, peer)) {
    ++c.refused_connections;
    return;
  }
  AudioPacketReader reader;
  std::vector<std::uint8_t> data;
  while (!ctx.stop.load()) {
    const auto w = WaitReadable(fd, 100);
    if (w == WaitResult::kClosed) break;
    if (w == WaitResult::kTimeout) continue;
    if (unit.TakeFault(Fault::kAudioSlowRead)) {
      // A slow reader: the sender's writes come back short.
      std::this_thread::sleep_for(std::chrono::milliseconds(kSlowReadPauseMs));
      if (!ReadSome(fd, data, kSlowReadBytes)) break;
    } else if (!ReadSome(fd, data)) {
      break;
    }
    c.audio_in_bytes += data.size();
    const auto skipped_before = reader.skipped_bytes();
    reader.Feed(data, [&](std::uint32_t, std::span<const std::uint8_t> audio) {
      ++c.audio_in_packets;
      unit.RecordAudio(audio);
    });
    c.audio_in_skipped += reader.skipped_bytes() - skipped_before;
    data.clear();
  }
  unit.EndUse(Resource::kAudioIn);
}

void ServeSerial(SimContext& ctx, Unit& unit, int port, int fd) {
  const Resource res = port == 0 ? Resource::kSerial1 : Resource::kSerial2;
  const std::string peer = PeerAddress(fd);
  if (!unit.SerialState(port) || !unit.BeginUse(res, peer)) {
    ++unit.counters().refused_connections;
    return;
  }
  std::vector<std::uint8_t> data;
  while (!ctx.stop.load() && unit.StillReserved(res, peer)) {
    const auto w = WaitReadable(fd, 100);
    if (w == WaitResult::kClosed) break;
    if (w == WaitResult::kTimeout) continue;
    if (!ReadSome(fd, data)) break;
    for (const auto& reply : unit.SerialFeed(port, data)) {
      // One write per reply: the system reads each read as one answer.
      if (!SendMessage(unit, fd, reply)) break;
    }
    data.clear();
  }
  unit.EndUse(res);
}

}  // namespace kdsim
