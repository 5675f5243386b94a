/*
 * Simulates I/O modules that speak Modbus TCP on loopback ports, with faults that can be switched
 * on by text commands. One thread runs Loop, which polls each listener and client and passes a
 * ready client to Serve for one request. Callers on other threads set inputs, read coils or send
 * commands; they share the modules with the loop under mutex_. A byte written to the wake pipe
 * makes the loop gather its sockets afresh. Start must succeed before requests are served, and
 * Stop, which the destructor also calls, ends the thread before it frees what the thread uses.
 */
#include "adam_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sstream>

namespace adamsim {
namespace {

// Inputs and outputs share one coil table: coils 0 to 11 are the inputs, 16 to 21 the outputs.
constexpr int kCoils = 32;
constexpr int kInputs = 12;
constexpr int kFirstOutputCoil = 16;
constexpr int kLastOutputCoil = 21;
constexpr int kHeader = 7;

// Modbus sends the high byte first: 0x01 0x02 gives 258.
int Word(const uint8_t* p) { return p[0] << 8 | p[1]; }

// Goes on after a partial send and gives up at the first error. MSG_NOSIGNAL keeps a client that
// has hung up from ending the process with SIGPIPE.
void SendAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
}

// "NAME N [M]" → the numbers after the word; false when one is not a number.
bool Numbers(std::istringstream& in, std::vector<long>& out) {
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0') return false;
    out.push_back(n);
  }
  return true;
}

}  // namespace

Simulator::Simulator(std::vector<ModuleConfig> modules, std::string logPath) : logPath_(std::move(logPath)) {
  for (const ModuleConfig& c : modules) {
    Module m;
    m.config = c;
    modules_.push_back(m);
  }
}

Simulator::~Simulator() { Stop(); }

// On failure the module stays without a listener and `error` names the module and port. Start and
// Command call this with mutex_ held.
bool Simulator::Listen(Module& m, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(m.config.port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    error = "module " + std::to_string(m.config.id) + ": cannot listen on port " + std::to_string(m.config.port) +
            ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  // With port 0 the system picks a free port, so the real number is read back for Port and
  // Describe.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  m.config.port = ntohs(a.sin_port);  // an "up" later listens on the same port
  m.listener = fd;
  return true;
}

// The mutex is held until the thread exists, so the loop's first pass waits until every module has
// its map and listener.
bool Simulator::Start(std::string& error) {
  if (!logPath_.empty()) {
    log_ = std::fopen(logPath_.c_str(), "a");
    if (log_ == nullptr) {
      error = "cannot open the request log " + logPath_ + ": " + std::strerror(errno);
      return false;
    }
  }
  // This context never connects or listens itself; Serve lends it the socket of the client being
  // served.
  ctx_ = modbus_new_tcp("127.0.0.1", 0);
  if (ctx_ == nullptr || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = "cannot make the Modbus context";
    return false;
  }
  // A request that stops halfway holds up the loop, and the mutex with it, for at most half a
  // second per gap.
  modbus_set_byte_timeout(ctx_, 0, 500000);
  tuvo::MutexLock lock(mutex_);
  for (Module& m : modules_) {
    m.map = modbus_mapping_new(kCoils, 0, 0, 0);
    if (m.map == nullptr || !Listen(m, error)) return false;
  }
  thread_ = std::thread([this] { Loop(); });
  return true;
}

// The thread is joined before the mutex is taken: the loop needs the mutex to finish its pass, so
// the other order could deadlock. Handles are reset as they are released, so a second call finds
// nothing left to do.
void Simulator::Stop() {
  stop_ = true;
  if (wake_[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
  }
  if (thread_.joinable()) thread_.join();
  tuvo::MutexLock lock(mutex_);
  for (Module& m : modules_) {
    CloseModule(m);
    if (m.map != nullptr) modbus_mapping_free(m.map);
    m.map = nullptr;
  }
  if (ctx_ != nullptr) {
    // The context may still hold the number of a client socket closed above.
    modbus_set_socket(ctx_, -1);
    modbus_free(ctx_);
  }
  ctx_ = nullptr;
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (log_ != nullptr) std::fclose(log_);
  log_ = nullptr;
}

// Needs mutex_ held or the loop ended. The map and the configured port stay, so a later "up"
// brings back the same levels on the same port.
void Simulator::CloseModule(Module& m) {
  for (const int c : m.clients) {
    ::close(c);
    Log(std::to_string(m.config.id) + " close");
  }
  m.clients.clear();
  if (m.listener >= 0) ::close(m.listener);
  m.listener = -1;
}

std::string Simulator::Describe() {
  tuvo::MutexLock lock(mutex_);
  std::string text;
  for (const Module& m : modules_) {
    text += "module " + std::to_string(m.config.id) + " port " + std::to_string(m.config.port) + "\n";
  }
  return text;
}

int Simulator::Port(int module) {
  tuvo::MutexLock lock(mutex_);
  Module* m = Find(module);
  return m != nullptr ? m->config.port : -1;
}

// The pointer stays good after the lock is released, as modules_ is filled only in the
// constructor; the fields behind it still need mutex_.
Simulator::Module* Simulator::Find(int id) {
  for (Module& m : modules_) {
    if (m.config.id == id) return &m;
  }
  return nullptr;
}

void Simulator::Log(const std::string& line) {
  if (log_ == nullptr) return;
  std::fprintf(log_, "%s\n", line.c_str());
  // Flushed line by line, so the log can be read while the simulator runs.
  std::fflush(log_);
}

// Refuses the output coils: channel 16 is out of range here, as only Modbus writes change outputs.
bool Simulator::SetInput(int module, int channel, int level) {
  tuvo::MutexLock lock(mutex_);
  Module* m = Find(module);
  if (m == nullptr || m->map == nullptr || channel < 0 || channel >= kInputs || (level != 0 && level != 1)) return false;
  m->map->tab_bits[channel] = static_cast<uint8_t>(level);
  return true;
}

// The index is the coil number, so the list has 22 entries, the unused coils 12 to 15 included.
// Empty for an unknown module or before Start.
std::vector<int> Simulator::Coils(int module) {
  tuvo::MutexLock lock(mutex_);
  Module* m = Find(module);
  std::vector<int> coils;
  if (m == nullptr || m->map == nullptr) return coils;
  for (int i = 0; i <= kLastOutputCoil; ++i) coils.push_back(m->map->tab_bits[i]);
  return coils;
}

// Time spent waiting in poll does not count. Gives 0 when the thread is not running.
double Simulator::LoopCpuSeconds() {
  clockid_t clock{};
  timespec used{};
  if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
      clock_gettime(clock, &used) != 0) {
    return 0;
  }
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

std::string Simulator::Command(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  std::vector<long> n;
  if (word.empty()) return "error empty command";
  if (!Numbers(in, n) || n.empty()) return "error " + word + " takes a module number and numbers";
  const int id = static_cast<int>(n[0]);
  // Handled before the lock below, because SetInput takes the mutex itself.
  if (word == "set") {
    if (n.size() != 3 || !SetInput(id, static_cast<int>(n[1]), static_cast<int>(n[2]))) {
      return "error set MODULE CHANNEL(0-11) LEVEL(0|1)";
    }
    return "ok";
  }
  tuvo::MutexLock lock(mutex_);
  Module* m = Find(id);
  if (m == nullptr) return "error no module " + std::to_string(id);
  // "short 1 3" spoils the next three reads it applies to, "short 1" just one, and "short 1 0"
  // switches the fault off.
  const int count = n.size() > 1 ? static_cast<int>(n.back()) : 1;
  if (word == "get") {
    std::string text = "levels " + std::to_string(id) + " ";
    for (int i = 0; i < kInputs; ++i) text += static_cast<char>('0' + m->map->tab_bits[i]);
    text += ' ';
    for (int i = kFirstOutputCoil; i <= kLastOutputCoil; ++i) text += static_cast<char>('0' + m->map->tab_bits[i]);
    return text;
  }
  if (word == "count") return "count " + std::to_string(id) + " " + std::to_string(m->served);
  if (word == "exception") {
    if (n.size() < 2) return "error exception MODULE CODE [COUNT]";
    m->exceptionCode = static_cast<int>(n[1]);
    m->exceptions = n.size() > 2 ? static_cast<int>(n[2]) : 1;
  } else if (word == "short") {
    m->shorts = count;
  } else if (word == "wrongtid") {
    m->wrongTids = count;
  } else if (word == "silent") {
    m->silents = count;
  } else if (word == "split") {
    // Unlike the counted faults this one lasts: "split 1 50" pauses 50 ms between pieces until
    // "split 1" sets it back to 0.
    m->splitMs = n.size() > 1 ? static_cast<int>(n[1]) : 0;
  } else if (word == "down") {
    CloseModule(*m);
  } else if (word == "up") {
    std::string error;
    if (m->listener < 0 && !Listen(*m, error)) return "error " + error;
  } else {
    return "error unknown command " + word;
  }
  [[maybe_unused]] auto w = ::write(wake_[1], "x", 1);  // the loop watches the new set of sockets
  return "ok";
}

void Simulator::Loop() {
  while (!stop_) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    // fds[0] is the wake pipe, so the owner of fds[k] is owners[k - 1].
    std::vector<std::pair<int, int>> owners;  // (module index, client fd or -1 for the listener)
    {
      tuvo::MutexLock lock(mutex_);
      for (size_t i = 0; i < modules_.size(); ++i) {
        if (modules_[i].listener >= 0) {
          fds.push_back({modules_[i].listener, POLLIN, 0});
          owners.emplace_back(static_cast<int>(i), -1);
        }
        for (const int c : modules_[i].clients) {
          fds.push_back({c, POLLIN, 0});
          owners.emplace_back(static_cast<int>(i), c);
        }
      }
    }
    // Waits without the mutex, so commands get through. The 200 ms limit also bounds how long a
    // set stop_ can go unseen.
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    if (fds[0].revents != 0) {
      char drain[64];
      // The pipe does not block, so the read fails once it is empty and the loop ends.
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    for (size_t k = 1; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      tuvo::UniqueMutexLock lock(mutex_);
      Module& m = modules_[static_cast<size_t>(owners[k - 1].first)];
      const int client = owners[k - 1].second;
      if (client < 0) {
        if (m.listener != fds[k].fd) continue;  // went down meanwhile
        const int c = ::accept4(m.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        const int on = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m.clients.push_back(c);
        Log(std::to_string(m.config.id) + " connect");
        continue;
      }
      // A "down" command may have closed this client since the poll.
      if (std::find(m.clients.begin(), m.clients.end(), client) == m.clients.end()) continue;
      if (!Serve(m, client, lock)) {
        const auto at = std::find(m.clients.begin(), m.clients.end(), client);
        if (at != m.clients.end()) {
          m.clients.erase(at);
          ::close(client);
          Log(std::to_string(m.config.id) + " close");
        }
      }
    }
  }
}

// Answers one request; false means the connection is finished and Loop closes it. The order
// matters: a request is logged and counted first, then silence, exception, the write check and the
// crafted reply are tried, and the first that applies ends it. A silent request thus leaves
// pending exceptions untouched.
bool Simulator::Serve(Module& m, int client, tuvo::UniqueMutexLock& lock) {
  uint8_t q[MODBUS_TCP_MAX_ADU_LENGTH];
  modbus_set_socket(ctx_, client);
  const int length = modbus_receive(ctx_, q);
  if (length < 0) return false;
  // Too short to hold the function code at q[7].
  if (length < kHeader + 1) return true;
  const int fn = q[7];
  const int addr = length >= 10 ? Word(q + 8) : 0;
  const int qty = fn == MODBUS_FC_WRITE_SINGLE_COIL ? 1 : length >= 12 ? Word(q + 10) : 0;
  std::string line = std::to_string(m.config.id) + " fn=" + std::to_string(fn) + " addr=" + std::to_string(addr) +
                     " qty=" + std::to_string(qty);
  const bool write = fn == MODBUS_FC_WRITE_SINGLE_COIL || fn == MODBUS_FC_WRITE_MULTIPLE_COILS;
  if (fn == MODBUS_FC_WRITE_MULTIPLE_COILS && length >= 13) {
    line += " values=";
    // The lowest bit is the first coil: three coils with byte 0x05 log as "101". The length check
    // stops a quantity larger than the data sent.
    for (int i = 0; i < qty && 13 + i / 8 < length; ++i) line += static_cast<char>('0' + ((q[13 + i / 8] >> (i % 8)) & 1));
  } else if (fn == MODBUS_FC_WRITE_SINGLE_COIL) {
    line += std::string(" values=") + (Word(q + 10) == 0xFF00 ? "1" : "0");
  }
  Log(line);
  ++m.served;
  if (m.silents > 0) {
    --m.silents;
    return true;
  }
  if (m.exceptions > 0) {
    --m.exceptions;
    modbus_reply_exception(ctx_, q, static_cast<unsigned>(m.exceptionCode));
    return true;
  }
  // Only the outputs take writes: the inputs follow their contacts.
  const int last = addr + (fn == MODBUS_FC_WRITE_SINGLE_COIL ? 1 : qty) - 1;
  // Three coils from 20 end at 22 and are refused whole; a single write to 21 passes.
  if (write && (addr < kFirstOutputCoil || last > kLastOutputCoil)) {
    modbus_reply_exception(ctx_, q, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    return true;
  }
  // Reads outside the table go to modbus_reply, which answers them with an exception, and do not
  // use up a counted fault.
  const bool crafted = fn == MODBUS_FC_READ_COILS && (m.shorts > 0 || m.wrongTids > 0 || m.splitMs > 0) &&
                       addr + qty <= kCoils && qty > 0;
  if (!crafted) {
    modbus_reply(ctx_, q, length, m.map);
    return true;
  }
  // A read reply made here, to be cut, shortened or mislabelled.
  int bytes = (qty + 7) / 8;
  // A read of 22 coils needs 3 bytes and gets 2. A read of 16 or fewer keeps its size, but still
  // uses up one count.
  if (m.shorts > 0) {
    --m.shorts;
    bytes = std::min(bytes, 2);
  }
  // The length field counts the unit, function and byte-count bytes plus the data: 6 for 22 coils.
  // It follows the shortened size, so the frame agrees with itself and only the data is too
  // little.
  std::vector<uint8_t> reply = {q[0], q[1], 0, 0, 0, static_cast<uint8_t>(3 + bytes), q[6], q[7],
                                static_cast<uint8_t>(bytes)};
  if (m.wrongTids > 0) {
    --m.wrongTids;
    // Wraps from 255 to 0 without a carry, which still differs from the request's number.
    reply[1] = static_cast<uint8_t>(reply[1] + 1);
  }
  for (int b = 0; b < bytes; ++b) {
    uint8_t v = 0;
    // Coils 16 to 21 fill bits 0 to 5 of one byte; the bits past the quantity stay 0.
    for (int i = 0; i < 8 && b * 8 + i < qty; ++i) v |= static_cast<uint8_t>(m.map->tab_bits[addr + b * 8 + i] << i);
    reply.push_back(v);
  }
  // Copied while the mutex is held, as a command may change it during the pauses.
  const int splitMs = m.splitMs;
  if (splitMs <= 0) {
    SendAll(client, reply.data(), reply.size());
    return true;
  }
  // Three pieces: inside the header, inside the data, the rest.
  lock.unlock();
  // A 12-byte reply goes out as 4, 6 and 2 bytes. The shortest has 10, one data byte, which leaves
  // the last piece empty.
  const size_t cuts[] = {0, 4, 10, reply.size()};
  for (int i = 0; i < 3; ++i) {
    SendAll(client, reply.data() + cuts[i], cuts[i + 1] - cuts[i]);
    if (i < 2) std::this_thread::sleep_for(std::chrono::milliseconds(splitMs));
  }
  // Loop expects its lock held again on return.
  lock.lock();
  return true;
}

}  // namespace adamsim
