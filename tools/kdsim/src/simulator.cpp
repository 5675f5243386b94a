/*
 * Runs the simulated units in one process. Start binds every port before it starts a thread; from
 * then on a single accept thread owns the listening sockets and gives each connection a detached
 * thread of its own. Other threads ask it for work by setting state under a mutex and writing to a
 * wake pipe. Connections are tracked by a count and a descriptor map, both under conn_mutex_,
 * which Shutdown uses to end them and wait. When locks nest, outage_mutex_ is taken first, then
 * wake_mutex_ or conn_mutex_.
 */
#include "simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "net.h"

namespace kdsim {
namespace {

// Beyond this many open connections new ones are closed at once, so that a
// runaway client cannot exhaust threads.
constexpr int kMaxConnections = 1024;
constexpr int kAudioInReceiveBuffer = 4096;  // SO_RCVBUF of the audio input ports

// The alphabet leaves out l, I, O, 0 and 1, which are easily confused when read. The -1 keeps the
// string's closing NUL from being picked.
std::string MakePassword() {
  std::random_device rd;
  static constexpr char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string p;
  for (int i = 0; i < 16; ++i) p.push_back(kChars[rd() % (sizeof kChars - 1)]);
  return p;
}

}  // namespace

// ctx_ holds references to stop_, media_ and options_, so these must stay declared before it and
// the object must not move.
Simulator::Simulator(SimOptions options, std::vector<UnitConfig> units)
    : options_(std::move(options)),
      media_(options_.media_dir, options_.generate_media),
      ctx_{stop_, media_, options_} {
  for (auto& u : units) {
    // Settled before the config is moved from: inside the make_unique call, the move and the read
    // of u.password would have no fixed order.
    std::string pass = u.password.empty() ? MakePassword() : u.password;
    units_.push_back(std::make_unique<Unit>(std::move(u), std::move(pass)));
  }
  // ports_ runs parallel to units_: the same index means the same unit.
  ports_.resize(units_.size());
}

Simulator::~Simulator() { Shutdown(); }

// The socket goes into listeners_ as soon as it is open, so Shutdown also closes the ones bound
// before a later step of Start failed.
bool Simulator::Listen(Unit* unit, Kind kind, const std::string& addr, int port, int& bound, std::string& error) {
  const int fd = ListenTcp(addr, port, bound, error);
  if (fd < 0) return false;
  if (kind == Kind::kAudioIn) {
    // A device's input buffer is small: a sender that outruns the reader
    // meets a full connection soon, not after megabytes.
    const int bytes = kAudioInReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  listeners_.push_back({fd, kind, unit});
  return true;
}

bool Simulator::Start(std::string& error) {
  // Without generation, what the media folder lacks stays missing: say so at
  // start rather than answering "ready" and then 503 to every stream.
  if (!options_.generate_media) {
    std::string missing;
    for (const auto& u : units_) {
      const auto size = ParseFrameSize(u->config().framesize);
      if (size && !media_.Frames(size->first, size->second)) missing = "pictures " + u->config().framesize;
    }
    const auto ulaw = media_.Ulaw();
    if (!ulaw || ulaw->empty()) missing += std::string(missing.empty() ? "" : " and ") + "sound";
    if (!missing.empty()) {
      const std::string dir = options_.media_dir.string();
      error = "no " + missing + " in " + dir + " (kdsim --make-media --media " + dir +
              " makes them; without --no-generate kdsim makes them itself)";
      return false;
    }
  }
  // Addresses outside loopback, and multicast, are accepted only in an isolated network namespace,
  // which keeps the simulator's traffic off real networks.
  const bool isolated = InIsolatedNetns();
  for (std::size_t i = 0; i < units_.size(); ++i) {
    Unit& u = *units_[i];
    const UnitConfig& c = u.config();
    if (!IsLoopbackAddress(c.addr) && !isolated) {
      error = "unit " + std::to_string(c.id) + ": " + c.addr + " is not a loopback address";
      return false;
    }
    if (!c.mcast_group.empty() && !isolated) {
      error = "unit " + std::to_string(c.id) +
              ": multicast is sent only inside a network namespace whose interfaces are all loopback";
      return false;
    }
    UnitPorts& p = ports_[i];
    if (u.model().family == Family::kUdpCamera) {
      // A datagram camera: no HTTP, alarm, audio or serial ports.
      auto camera = std::make_unique<UdpCamera>(u, media_, stop_, options_.record_dir);
      // Open only claims the port; the camera starts with the other threads, once all binds have
      // succeeded. The unit's remaining port numbers stay 0.
      if (!camera->Open(error)) return false;
      p.udp = camera->port();
      udp_cameras_.push_back(std::move(camera));
      continue;
    }
    if (!Listen(&u, Kind::kHttp, c.addr, c.http_port, p.http, error)) return false;
    // Pictures and sound share the HTTP port unless they are given their own. With http 8080 and
    // both jpeg and audio 8081, one extra listener is opened on 8081, and the line after the audio
    // check sets p.audio to 8081 without binding it twice.
    p.jpeg = p.audio = p.http;
    if (c.jpeg_port >= 0 && c.jpeg_port != p.http && !Listen(&u, Kind::kHttp, c.addr, c.jpeg_port, p.jpeg, error)) {
      return false;
    }
    if (c.audio_port >= 0 && c.audio_port != p.http && c.audio_port != p.jpeg &&
        !Listen(&u, Kind::kHttp, c.addr, c.audio_port, p.audio, error)) {
      return false;
    }
    if (c.audio_port >= 0 && c.audio_port == p.jpeg) p.audio = p.jpeg;
    if (!Listen(&u, Kind::kAudioIn, c.addr, c.audioin_port, p.audioin, error) ||
        !Listen(&u, Kind::kAlarm, c.addr, c.alarm_port, p.alarm, error) ||
        !Listen(&u, Kind::kSerial1, c.addr, c.com_ports[0], p.com[0], error) ||
        !Listen(&u, Kind::kSerial2, c.addr, c.com_ports[1], p.com[1], error)) {
      return false;
    }
    if (!options_.record_dir.empty()) {
      u.SetRecordFile(options_.record_dir + "/audio_in_unit" + std::to_string(c.id) + ".ulaw");
    }
  }
  if (options_.control_port >= 0 && !Listen(nullptr, Kind::kControl, "127.0.0.1", options_.control_port,
                                             control_port_, error)) {
    return false;
  }
  // Non-blocking: a wake is one byte that may be dropped when the pipe is
  // full (the accept thread wakes all the same), and no writer ever blocks
  // while it holds wake_mutex_.
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = "pipe failed";
    return false;
  }
  wake_read_ = pipe[0];
  {
    tuvo::MutexLock lock(wake_mutex_);
    wake_write_ = pipe[1];
  }
  // listeners_ and wake_read_ must be complete here, because the accept thread uses them without a
  // lock.
  acceptor_ = std::thread([this] { AcceptLoop(); });
  for (auto& camera : udp_cameras_) camera->Start();
  for (auto& u : units_) {
    if (!u->config().mcast_group.empty()) senders_.emplace_back([this, unit = u.get()] { MulticastLoop(*unit); });
  }
  return true;
}

// Only signals and returns; waiting for the threads is left to Shutdown.
void Simulator::RequestStop() {
  {
    // Set under the mutex so that WaitForStop cannot miss the notification between testing the
    // flag and going to sleep.
    tuvo::MutexLock lock(stop_mutex_);
    stop_ = true;
  }
  stop_cv_.notify_all();
  {
    // stop_ is not guarded by this mutex. Taking it after the flag is set means a SetOutage call
    // that had just tested the flag is already waiting when the notification comes.
    tuvo::MutexLock lock(outage_mutex_);
    outage_cv_.notify_all();
  }
  Wake(1);
}

// The stdin reader and the control connections wake the accept thread while
// Shutdown may be closing the pipe: the write and the close take turns, so
// no byte goes to a closed descriptor or to one the process has reused.
void Simulator::Wake(char byte) {
  tuvo::MutexLock lock(wake_mutex_);
  // Negative before Start has made the pipe and after Shutdown has closed it.
  if (wake_write_ >= 0) {
    [[maybe_unused]] auto n = ::write(wake_write_, &byte, 1);
  }
}

void Simulator::WaitForStop(std::chrono::milliseconds max) {
  tuvo::UniqueMutexLock lock(stop_mutex_);
  stop_cv_.wait_for(lock.Native(), max, [this] { return stop_.load(); });
}

void Simulator::Shutdown() {
  // A plain flag: a repeated call, such as the destructor's, does nothing, but two threads must
  // not call this at once.
  if (shut_down_) return;
  shut_down_ = true;
  RequestStop();
  // The accept thread ends first. After that no connection can be added, so open_fds_ is complete
  // below, and the listening sockets can be closed without anyone polling them.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : senders_) t.join();
  senders_.clear();
  for (auto& camera : udp_cameras_) camera->Join();
  {
    // Wake every connection thread out of its blocking calls and wait for
    // all of them before anything they use goes away.
    tuvo::UniqueMutexLock lock(conn_mutex_);
    // Only shut down, not closed: each connection's own thread still uses the descriptor and
    // closes it in Serve.
    for (const auto& entry : open_fds_) ::shutdown(entry.first, SHUT_RDWR);
    conn_cv_.wait(lock.Native(), [this] { return active_ == 0; });
  }
  for (const auto& l : listeners_) ::close(l.fd);
  listeners_.clear();
  {
    tuvo::MutexLock lock(wake_mutex_);
    if (wake_write_ >= 0) ::close(wake_write_);
    wake_write_ = -1;
  }
  if (wake_read_ >= 0) ::close(wake_read_);
  wake_read_ = -1;
}

// The accept thread makes the change, so calling this on that thread would wait for itself. Wake
// cuts its poll short, and the wait releases outage_mutex_ so that it can get in.
bool Simulator::SetOutage(bool on) {
  tuvo::UniqueMutexLock lock(outage_mutex_);
  outage_wanted_ = on;
  Wake(0);
  outage_cv_.wait(lock.Native(), [&] { return outage_applied_ == on || stop_.load(); });
  return outage_applied_ == on;
}

// The caller holds outage_mutex_. Listeners already in the wanted state are passed over, so a
// repeated request changes nothing.
void Simulator::ApplyOutage(bool on) {
  for (auto& l : listeners_) {
    if (l.kind == Kind::kControl || l.held == on) continue;
    if (!on) {
      // The socket now in place is the holder made for the outage, which never had the small
      // buffer set.
      if (l.kind == Kind::kAudioIn) {
        const int bytes = kAudioInReceiveBuffer;
        ::setsockopt(l.fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
      }
      ::listen(l.fd, 64);
      l.held = false;
      continue;
    }
    // A second socket bound to the same address holds the port while the
    // listening one closes: connections are refused, the port stays ours.
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&address), &size);
    // Both sockets need SO_REUSEPORT for the second bind to succeed while the first still listens.
    // It is switched off on the holder once bound, so that no further socket can join the port
    // that way.
    const int one = 1, zero = 0;
    ::setsockopt(l.fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    const int holder = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    if (holder < 0 || ::bind(holder, reinterpret_cast<sockaddr*>(&address), size) != 0) {
      if (holder >= 0) ::close(holder);
      continue;  // cannot happen on a port we hold; the unit then stays reachable
    }
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &zero, sizeof zero);
    ::close(l.fd);
    l.fd = holder;
    l.held = true;
  }
  // Connections are cut after the ports have stopped listening, so a client that reconnects at
  // once is refused. Accepting happens on this same thread, so every accepted connection is
  // already in the map.
  if (on) {
    tuvo::MutexLock lock(conn_mutex_);
    for (const auto& [fd, kind] : open_fds_) {
      if (kind != Kind::kControl) ::shutdown(fd, SHUT_RDWR);
    }
  }
}

void Simulator::AcceptLoop() {
  std::vector<pollfd> fds;
  std::vector<const Listener*> polled;
  while (!stop_.load()) {
    {
      tuvo::MutexLock lock(outage_mutex_);
      // Applied before the poll set is built, since the change replaces descriptors in listeners_.
      if (outage_wanted_ != outage_applied_) {
        ApplyOutage(outage_wanted_);
        outage_applied_ = outage_wanted_;
        outage_cv_.notify_all();
      }
    }
    // Slot 0 is the wake pipe, so fds[i] belongs to polled[i - 1]. Held listeners are left out of
    // both lists, which is why an index into listeners_ would not match.
    fds.assign(1, {wake_read_, POLLIN, 0});
    polled.clear();
    for (const auto& l : listeners_) {
      if (l.held) continue;
      fds.push_back({l.fd, POLLIN, 0});
      polled.push_back(&l);
    }
    // The 200 ms limit makes the loop look at stop_ and the outage state even if no wake byte
    // arrives.
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      // The bytes' values do not matter. Any beyond 64 stay in the pipe and merely end the next
      // poll early.
      char drained[64];
      [[maybe_unused]] auto n = ::read(wake_read_, drained, sizeof drained);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const Listener& l = *polled[i - 1];
      tuvo::MutexLock lock(conn_mutex_);
      // stop_ is tested again under conn_mutex_, since it may have been set after the loop's own
      // test.
      if (active_ >= kMaxConnections || stop_.load()) {
        ::close(fd);
        continue;
      }
      // Counted before the thread exists, so Shutdown also waits for one that has not begun to
      // run. The count stands in for a join, as the thread is detached.
      ++active_;
      open_fds_.emplace(fd, l.kind);
      std::thread([this, kind = l.kind, unit = l.unit, fd] { Serve(kind, unit, fd); }).detach();
    }
  }
}

// Runs on the connection's thread. `unit` is null for control connections only, and that case does
// not use it.
void Simulator::Serve(Kind kind, Unit* unit, int fd) {
  switch (kind) {
    case Kind::kHttp: ServeHttp(ctx_, *unit, fd); break;
    case Kind::kAlarm: ServeAlarm(ctx_, *unit, fd); break;
    case Kind::kAudioIn: ServeAudioIn(ctx_, *unit, fd); break;
    case Kind::kSerial1: ServeSerial(ctx_, *unit, 0, fd); break;
    case Kind::kSerial2: ServeSerial(ctx_, *unit, 1, fd); break;
    case Kind::kControl: ServeControl(fd); break;
  }
  tuvo::MutexLock lock(conn_mutex_);
  // Removal and close happen under one lock. Otherwise Shutdown or ApplyOutage could find a number
  // in the map that the process had already reused for another descriptor.
  open_fds_.erase(fd);
  ::close(fd);
  --active_;
  // Notified while the mutex is held: once it is released with the count at 0, Shutdown may return
  // and the object may be destroyed.
  conn_cv_.notify_all();
}

// TCP keeps no command boundaries, so text collects in buf until a newline arrives. Receiving
// "a\nb\nc" runs a and b in order, answers each with one line and keeps c for the next read.
void Simulator::ServeControl(int fd) {
  std::string buf;
  char chunk[1024];
  while (!stop_.load()) {
    // The short wait lets the loop notice stop_ while the client is silent.
    const auto w = WaitReadable(fd, 100);
    if (w == WaitResult::kClosed) return;
    if (w == WaitResult::kTimeout) continue;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
    if (n > 0) buf.append(chunk, static_cast<std::size_t>(n));
    if (buf.size() > 4096 && buf.find('\n') == std::string::npos) return;  // no command is that long
    for (auto nl = buf.find('\n'); nl != std::string::npos; nl = buf.find('\n')) {
      const std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      if (!SendAll(fd, Command(line) + "\n")) return;
    }
  }
}

// Returns nullptr for an unknown id. The pointer stays good while the simulator lives, as each
// Unit has its own allocation.
Unit* Simulator::FindUnit(int id) {
  for (auto& u : units_) {
    if (u->id() == id) return u.get();
  }
  return nullptr;
}

// Port numbers come from what Start bound, not from the configuration, so they are 0 before it has
// run. The password is included because a generated one is otherwise unknown to the user.
std::string Simulator::Describe() const {
  std::string out;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    const Unit& u = *units_[i];
    const UnitPorts& p = ports_[i];
    // Datagram cameras get a shorter line, without the TCP ports and the user name.
    if (u.model().family == Family::kUdpCamera) {
      out += "unit " + std::to_string(u.id()) + " model=" + std::string(u.model().name) + " addr=" + u.config().addr +
             " udp=" + std::to_string(p.udp) + " pass=" + u.password() + "\n";
      continue;
    }
    out += "unit " + std::to_string(u.id()) + " model=" + std::string(u.model().name) + " addr=" + u.config().addr +
           " http=" + std::to_string(p.http) + " jpeg=" + std::to_string(p.jpeg) + " audio=" +
           std::to_string(p.audio) + " audioin=" + std::to_string(p.audioin) + " alarm=" + std::to_string(p.alarm) +
           " com1=" + std::to_string(p.com[0]) + " com2=" + std::to_string(p.com[1]) + " user=" + u.config().user +
           " pass=" + u.password() + "\n";
  }
  if (control_port_ >= 0) out += "control=" + std::to_string(control_port_) + "\n";
  return out;
}

}  // namespace kdsim
