/*
 * Answers search requests on a UDP port with this machine's address and current update mark. Recv
 * only queues a datagram and wakes the worker; Work takes the requests out and Answer replies, so
 * the receiving side does not wait for the route lookup or updateMark_. lock_ guards the flags and
 * counters, while queue_ has its own lock.
 */
#include "services/discovery/discovery_search_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "framework/base/memory/base_memory_block.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/transport/udp/tuvo_transport_socket_udp_win.h"
#include "services/discovery/discovery_datagram.h"

namespace tuvo::discovery {

std::string LocalAddressToward(const sockaddr_in& peer) {
  // A connected datagram socket sends nothing; connecting only makes the
  // system choose the route, and so the local address, toward the peer.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in target = peer;
  if (target.sin_port == 0) target.sin_port = htons(9);
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  std::string text;
  // On failure the text stays empty and the answer still goes out with an empty address, which
  // ParseAnswer turns down.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != 0) {
    char dotted[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof(dotted)) != nullptr) text = dotted;
  }
  ::close(fd);
  return text;
}

DiscoverySearchServer::DiscoverySearchServer(std::function<std::string()> updateMark)
    : updateMark_(std::move(updateMark)) {
  log_.SetName("DiscoveryServiceObjectSearchServer");
}

DiscoverySearchServer::~DiscoverySearchServer() { End(); }

bool DiscoverySearchServer::Start(int32_t port) {
  if (port < 0 || port > 65535) {
    log_.Error(0, BaseString(""), BaseString("port error"), port);
    return false;
  }
  // Set before the port opens, so the first datagram already has a receiver.
  socket_.SetClient(this, 0);
  if (!socket_.InitServer(port)) {
    log_.Error(0, BaseString(""), BaseString("search server start error"), port);
    return false;
  }
  auto* udp = static_cast<TuvoTransportSocketUdpWin*>(socket_.GetImplementation());
  MutexLock guard(lock_);
  // When port 0 was asked for, the system chose one, so the real number is read back from the
  // socket.
  port_ = udp != nullptr ? udp->GetLocalPort() : port;
  stop_ = false;
  worker_ = std::thread([this] { Work(); });
  return true;
}

void DiscoverySearchServer::End() {
  {
    MutexLock guard(lock_);
    if (!worker_.joinable()) return;
    stop_ = true;
  }
  wake_.notify_all();
  socket_.CloseSocket();
  socket_.Exit();
  // Joined without lock_, which the worker needs in order to see stop_; holding it here would hang
  // both.
  worker_.join();
  MutexLock guard(lock_);
  port_ = 0;
}

int32_t DiscoverySearchServer::Port() {
  MutexLock guard(lock_);
  return port_;
}

int64_t DiscoverySearchServer::Answered() {
  MutexLock guard(lock_);
  return answered_;
}

int64_t DiscoverySearchServer::Dropped() {
  MutexLock guard(lock_);
  return dropped_;
}

// Requests go on queueing while held, and past 21 the oldest are lost. An answer already under way
// is finished.
void DiscoverySearchServer::Hold() {
  MutexLock guard(lock_);
  held_ = true;
}

void DiscoverySearchServer::Resume() {
  {
    MutexLock guard(lock_);
    held_ = false;
  }
  wake_.notify_all();
}

int32_t DiscoverySearchServer::Recv(TuvoMessage& message, int32_t /*argument*/) {
  BaseMemoryBlock data = message.GetData();
  BaseMemoryBlock from = message.GetHeader();
  if (from.GetDataSize() < static_cast<int32_t>(sizeof(sockaddr_in)) || data.GetData() == nullptr) {
    return kMessageNoReply;
  }
  QueuedRequest request;
  request.payload.assign(reinterpret_cast<const char*>(data.GetData()),
                         std::min<size_t>(static_cast<size_t>(data.GetDataSize()), kMaxDatagram));
  std::memcpy(&request.sender, from.GetData(), sizeof(sockaddr_in));
  // Queued before arrivals_ rises, so a worker that sees the new count finds the request there.
  const size_t before = queue_.Push(std::move(request));
  {
    MutexLock guard(lock_);
    ++arrivals_;
    if (before > 0) ++dropped_;
  }
  if (before > 0) log_.Warn(0, BaseString(""), BaseString("m_recvBuffer full"), static_cast<int32_t>(before));
  wake_.notify_all();
  return kMessageNoReply;
}

void DiscoverySearchServer::Work() {
  uint64_t seen = 0;
  for (;;) {
    {
      UniqueMutexLock guard(lock_);
      // The size test covers requests left behind by Hold: `seen` may already equal arrivals_
      // then, and Resume alone would not get the worker past this wait.
      wake_.wait(guard.Native(), [&]() TUVO_REQUIRES(lock_) { return stop_ || (!held_ && (arrivals_ != seen || queue_.Size() > 0)); });
      if (stop_) return;
      seen = arrivals_;
    }
    for (;;) {
      {
        MutexLock guard(lock_);
        // Checked before each Pop, so a stop or hold leaves the remaining requests in the queue.
        if (stop_ || held_) break;
      }
      const auto request = queue_.Pop();
      if (!request) break;
      Answer(*request);
    }
  }
}

void DiscoverySearchServer::Answer(const QueuedRequest& request) {
  // Other payloads get no reply and are not counted as answered.
  if (!IsSearchRequest(request.payload)) return;
  // updateMark_ runs on the worker thread with lock_ free.
  const std::string answer = BuildAnswer(LocalAddressToward(request.sender), updateMark_());
  TuvoMessage message(0, 0, kMakeShared);
  message.SetData(SharedBlockOf(answer));
  // The header names the destination, in the same sockaddr_in form in which Recv got the sender.
  BaseMemoryBlock to(static_cast<int32_t>(sizeof(sockaddr_in)), kMakeShared);
  std::memcpy(to.GetBuffer(), &request.sender, sizeof(sockaddr_in));
  to.SetData(nullptr, static_cast<int32_t>(sizeof(sockaddr_in)));
  message.SetHeader(to);
  if (!socket_.Send(message)) {
    log_.Error(0, BaseString(""), BaseString("Send Error"));
    return;
  }
  MutexLock guard(lock_);
  ++answered_;
}

}  // namespace tuvo::discovery
