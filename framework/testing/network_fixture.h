#pragma once
// Shared helpers of the network tests: the factories of every layer for the
// whole test program, a raw-socket peer that speaks literal bytes (never
// this code's writer), a recording client for transports, and waits with a
// generous deadline that only catches hangs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/thread_count.h"
#include "framework/testing/wait_until.h"
#include "platform/clock/clock.h"
#include "framework/session/setup/tuvo_network_setup.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/testing/values_fixture.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::test {

// A DWORD setting of this test program (under its settings key).
inline bool SetSetting(const char* name, uint32_t value) {
  TestRoot();
  return platform::SetDword("SOFTWARE\\Orvane\\Tuvo\\" + platform::ExecutableBaseName() + "\\conf", name, value)
      .ok();
}

inline void EnsureNetworkSetup() {
  EnsureValuesSetup();
  static TuvoFactorySetupWin sessions;
  static TuvoNetworkSetup network;
}

// A member to declare first in a fixture whose other members need the factories.
struct NetworkSetup {
  NetworkSetup() { EnsureNetworkSetup(); }
};

// A blocking loopback socket used as the far end of a connection.
class RawPeer {
 public:
  RawPeer() = default;
  explicit RawPeer(int fd) : fd_(fd) {}
  ~RawPeer() { Close(); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  RawPeer(RawPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  bool Connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  bool SendAll(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until `count` bytes arrived, the peer closed, or the hang deadline.
  std::string ReadBytes(size_t count) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
      if (!ReadSome(out, 100)) break;
    }
    return out;
  }
  // Reads until `text` has arrived (the bytes read are returned).
  std::string ReadUntil(std::string_view text) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (!ReadSome(out, 100)) break;
    }
    return out;
  }
  // Reads until the peer closes; `reset` tells whether it ended with a reset.
  std::string ReadToEnd(bool* reset = nullptr) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (std::chrono::steady_clock::now() < end) {
      if (!ReadSome(out, 100)) break;
    }
    if (reset != nullptr) *reset = lastErrno_ == ECONNRESET;
    return out;
  }
  // Whatever arrives within `ms` real milliseconds (only for "nothing came").
  std::string ReadFor(int ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) ReadSome(out, 10);
    return out;
  }
  bool IsClosedByPeer() { return closed_; }
  void Reset() {
    linger value{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, sizeof(value));
    Close();
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void SetReceiveBuffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)); }
  int Fd() const { return fd_; }

 private:
  // false once the peer closed or failed.
  bool ReadSome(std::string& out, int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      return true;
    }
    lastErrno_ = n < 0 ? errno : 0;
    closed_ = true;
    return false;
  }

  int fd_ = -1;
  bool closed_ = false;
  int lastErrno_ = 0;
};

// A listening loopback socket on a port the system chose.
class RawListener {
 public:
  // Without `listenNow` the port is bound but refuses connections until
  // Listen is called.
  explicit RawListener(bool listenNow = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (listenNow) Listen();
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RawListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;
  int Port() const { return port_; }
  bool Listen() { return ::listen(fd_, 128) == 0; }
  // The service goes away: the port stays bound (nobody else can take it)
  // but refuses connections again, as before Listen.
  bool StopListening() { return ::shutdown(fd_, SHUT_RDWR) == 0; }
  RawPeer Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kHang).count())) <= 0) return RawPeer();
    return RawPeer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }
  // The descriptor of an accepted connection (for SetSocket), non-blocking.
  int AcceptFd() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kHang).count())) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A transport's client that records what reaches it.
class RecordingClient : public UtilLockedObject {
 public:
  int32_t Message(TuvoMessage& message, int32_t /*argument*/) override {
    MutexLock lock(mutex_);
    events_.push_back({message.GetType(), message.GetStatus()});
    changed_.notify_all();
    return kMessageNoReply;
  }
  int32_t Recv(TuvoMessage& message, int32_t /*argument*/) override {
    MutexLock lock(mutex_);
    switch (message.GetType()) {
      case kMessageRead:
        ++probes_;
        return busy_ ? -1 : 1;
      case kMessageWrite:
        ++sendReady_;
        return 1;
      default: {
        BaseMemoryBlock data = message.GetData();
        bytes_.append(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetDataSize()));
        ++chunks_;
        changed_.notify_all();
        return kMessageNoReply;
      }
    }
  }

  void SetBusy(bool busy) {
    MutexLock lock(mutex_);
    busy_ = busy;
  }
  std::string Bytes() {
    MutexLock lock(mutex_);
    return bytes_;
  }
  struct Event {
    int32_t type;
    int32_t status;
  };
  std::vector<Event> Events() {
    MutexLock lock(mutex_);
    return events_;
  }
  bool HasEvent(int32_t type, int32_t status) {
    for (const Event& e : Events()) {
      if (e.type == type && e.status == status) return true;
    }
    return false;
  }
  int32_t SendReadyCount() {
    MutexLock lock(mutex_);
    return sendReady_;
  }
  int32_t ProbeCount() {
    MutexLock lock(mutex_);
    return probes_;
  }

 private:
  Mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_ TUVO_GUARDED_BY(mutex_);
  std::vector<Event> events_ TUVO_GUARDED_BY(mutex_);
  int32_t probes_ TUVO_GUARDED_BY(mutex_) = 0;
  int32_t sendReady_ TUVO_GUARDED_BY(mutex_) = 0;
  int32_t chunks_ TUVO_GUARDED_BY(mutex_) = 0;
  bool busy_ TUVO_GUARDED_BY(mutex_) = false;
};

// A message whose header and payload are the given bytes, as the framing
// transport hands them to its byte transport.
inline TuvoMessage RawMessage(std::string_view header, std::string_view payload = {}, int32_t type = kMessageSsp) {
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(type);
  BaseMemoryBlock head(static_cast<int32_t>(header.size()), kMakeShared);
  head.AddString(BaseString(header));
  message.SetHeader(head);
  if (!payload.empty()) {
    BaseMemoryBlock data(static_cast<int32_t>(payload.size()), kMakeShared);
    data.AddString(BaseString(payload));
    message.SetData(data);
  }
  return message;
}

}  // namespace tuvo::test
