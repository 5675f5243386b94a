#pragma once
// Ports for programs and servers a test starts later, safe against parallel
// tests. A port the kernel picked for a socket that was then closed lies in
// the ephemeral range: until the server binds it, any outgoing connection on
// the machine may take it as its local port. The ports handed out here lie
// outside that range, where the kernel never picks, and each is reserved by
// a lock on a file of its own in a folder every test process of the machine
// shares (the Python tests use the same folder and rule, see
// tests/support/tuvo_testing/ports.py). The lock is held until this
// process ends; a process that dies frees its ports with it.
//
// Where the server can bind port 0 itself and tell its port, prefer that.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>  // mkdir
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync/annotated_mutex.h"

namespace tuvo::test {

namespace reserved_port_detail {

constexpr int kLowest = 10000;  // below: privileged ports and the usual ones of other servers
constexpr int kHighest = 65535;
constexpr int kSamplesFirst = 27000;  // the sample configurations' ports (scripts/run)
constexpr int kSamplesLast = 27999;

// The kernel's range for ports it picks itself.
inline std::pair<int, int> EphemeralRange() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  int high = 0;
  if (in >> low >> high && low <= high) return {low, high};
  return {32768, 60999};  // the kernel's default
}

// Every port outside the ephemeral range and the samples' ports, from a
// random start (parallel processes seldom try the same ones first).
inline std::vector<int> CandidatePorts() {
  const auto [low, high] = EphemeralRange();
  auto sample = [](int p) { return p >= kSamplesFirst && p <= kSamplesLast; };
  std::vector<int> ports;
  for (int p = kLowest; p <= kHighest; ++p) {
    if (!sample(p) && (p < low || p > high)) ports.push_back(p);
  }
  if (ports.empty()) {  // the ephemeral range covers all: the locks alone keep tests apart
    for (int p = kLowest; p <= kHighest; ++p) {
      if (!sample(p)) ports.push_back(p);
    }
  }
  std::random_device seed;
  const size_t start = std::uniform_int_distribution<size_t>(0, ports.size() - 1)(seed);
  std::rotate(ports.begin(), ports.begin() + static_cast<std::ptrdiff_t>(start), ports.end());
  return ports;
}

// True when TCP and UDP sockets can bind the port on every address right
// now (a server may use either, on any address).
inline bool Bindable(int port) {
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (!bound) return false;
  }
  return true;
}

// Not below TMPDIR: ctest gives each build tree a TMPDIR of its own, and the
// flavours' tests run side by side, so only a folder of the machine keeps
// them apart.
inline std::string LockFolder() { return "/tmp/tuvo-test-ports"; }

// The port's lock file, open and locked; -1 when another process holds it.
inline int Lock(const std::string& folder, int port) {
  const std::string path = folder + "/" + std::to_string(port) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace reserved_port_detail

// A port outside the ephemeral range that no socket has bound and no other
// test holds; it stays this process's own until the process ends. 0 when
// none is left.
inline int ReservedPort() {
  namespace d = reserved_port_detail;
  static Mutex mutex;
  static std::vector<int> held;  // lock files open until the process ends
  MutexLock guard(mutex);
  const std::string folder = d::LockFolder();
  ::mkdir(folder.c_str(), 0777);
  for (const int port : d::CandidatePorts()) {
    const int fd = d::Lock(folder, port);
    if (fd < 0) continue;
    if (d::Bindable(port)) {
      held.push_back(fd);
      return port;
    }
    ::close(fd);
  }
  return 0;
}

}  // namespace tuvo::test
