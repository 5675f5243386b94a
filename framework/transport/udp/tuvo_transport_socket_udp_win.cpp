/*
 * Carries datagrams for a transport over one non-blocking IPv4 UDP socket, opened as a client of
 * one peer, as a server or as a member of a multicast group. Send puts a datagram in a queue and
 * tries at once to empty it; the event loop reads through WhatToWatch and OnEvents and sends what
 * had to wait. What arrives goes to the client object through Deliver, in server and group mode
 * with the sender's address as header, which an answer must carry back. lock_ guards the socket
 * and its state, the lock of sendQueue_ guards both queues, and where both are held lock_ comes
 * first. Another opening needs CloseSocket or Exit before it.
 */
#include "framework/transport/udp/tuvo_transport_socket_udp_win.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/base/log/log_peer_scope.h"
#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/trace_scope.h"
#include "platform/net/net_socket.h"
#include "platform/net/winsock_errors.h"

namespace tuvo {
namespace {

// The numbers go both into the lock calls and into the log records of a step, so a record can be
// matched with the step that took the lock.
constexpr int32_t kTagExit = 6;
constexpr int32_t kTagSetSocket = 10;
constexpr int32_t kTagConnect = 11;
constexpr int32_t kTagInitSocket = 16;
constexpr int32_t kTagSend = 18;
constexpr int32_t kTagEvents = 19;
constexpr int32_t kTagRead = 20;
constexpr int32_t kTagConnectEvent = 22;
constexpr int32_t kTagClose = 23;
constexpr int32_t kTagSendStep = 26;
constexpr int32_t kTagRemove = 31;
constexpr int32_t kTagReset = 32;
constexpr int32_t kTagInitServer = 33;
constexpr int32_t kTagInitMulticast = 35;
constexpr int32_t kTagCloseSocket = 17;
constexpr int32_t kWaitMs = 1000;

// The limited broadcast address, or the broadcast address of a local
// interface as its netmask (or its own broadcast address) says. A last
// dotted part of "255" alone proves nothing: 198.18.1.255 is a host in a
// /23.
bool IsBroadcastAddress(in_addr_t address) {
  // No interface lists this address, so it is decided before the list is read and also holds when
  // the list cannot be had.
  if (address == htonl(INADDR_BROADCAST)) return true;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  // The loop ends through `found` and not by a return, because the list has to be freed after it.
  for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_netmask == nullptr) continue;
    const in_addr_t own = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    const in_addr_t mask = reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
    // With a /32 mask ~mask is 0 and own | 0 is the address itself, so without this line the
    // interface's own address would count as a broadcast.
    if (mask == htonl(0xffffffffU)) continue;  // a point-to-point or host address has no broadcast
    if ((own | ~mask) == address) found = true;
    // An interface can have a broadcast address set that differs from the one its netmask gives.
    // The flag is tested first because on a point-to-point link the same field holds the far end's
    // address.
    if ((entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr &&
        reinterpret_cast<sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr == address) {
      found = true;
    }
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace

TuvoTransportSocketUdpWin::TuvoTransportSocketUdpWin(int32_t /*argument*/) : TuvoTransportSocket(ImplementationRole{}) {}

// Builds in two steps: the constructor only picks the implementation role, then init names the log
// and the statistics and sets up the loop.
TuvoTransportSocket* TuvoTransportSocketUdpWin::NewInstance(int32_t argument) {
  auto* made = Linked(new TuvoTransportSocketUdpWin(argument));
  made->init(argument);
  return made;
}

bool TuvoTransportSocketUdpWin::init(int32_t argument) {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::init(%d)", argument);
  log_.SetName(BaseString("TuvoTransportSocketUdpWin"));
  // The two statistics are switched on in the settings store under exactly these names, so a
  // changed name needs a changed setting.
  sendTime_.SetName(BaseString("TuvoTransportSocketUdpWin.sendTime"));
  recvBufTime_.SetName(BaseString("TuvoTransportSocketUdpWin.recvBufTime"));
  loop_.SetPriority(2);
  if (!loop_.IsValid()) {
    log_.Fatal(0, BaseString(""), BaseString("WSAStartup error"));
    return false;
  }
  return true;
}

// The order matters: exit_ makes a running pass leave early, the loop is ended next, and only then
// is the socket closed, so that no pass works on a descriptor number that is closed or already
// given to something else. After CloseSocket or Exit fd_ is -1 and nothing is closed twice.
TuvoTransportSocketUdpWin::~TuvoTransportSocketUdpWin() {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::end()");
  exit_ = true;
  loop_.End();
  if (fd_ >= 0) net::CloseSocket(fd_);
  fd_ = -1;
}

void TuvoTransportSocketUdpWin::ErrorText(int err, int32_t tag) {
  const int32_t code = net::WinsockCodeOf(err);
  log_.Error(tag, BaseString(""), BaseString(net::WinsockErrorText(code)), code);
}

// The argument is stored before the pointer, so an event thread that sees the new client finds its
// argument too. Only the plain pointer is kept: the client has to outlive its use here or be
// replaced first. With null, received datagrams and notices are dropped.
bool TuvoTransportSocketUdpWin::SetClient(UtilLockedObject* client, int32_t argument) {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::SetClient()");
  clientArgument_ = argument;
  client_ = client;
  return true;
}

// Sets the block size for one datagram in client mode, not the kernel's buffer; zero and negative
// values are ignored. ReadEvent loads it anew for each datagram, so a change counts from the next
// read on. Server and group mode use kServerReceiveBlock instead.
void TuvoTransportSocketUdpWin::SetRecvBufferSize(int32_t bytes) {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::SetRecvBufferSize()");
  if (bytes > 0) recvSize_ = bytes;
}

// Gives the port the kernel really bound, which after InitServer(0) is the only way to learn it,
// as port_ keeps the 0 that was asked for. A result of 0 means no socket or a lock that was not
// obtained.
int TuvoTransportSocketUdpWin::GetLocalPort() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return fd_ >= 0 ? net::LocalPort(fd_) : 0;
}

// The socket must be non-blocking: ReadEvent reads until the kernel has nothing left, and a
// blocking read would hold up the event thread there.
int TuvoTransportSocketUdpWin::MakeSocket(int32_t tag) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ErrorText(errno, tag);
    return -1;
  }
  SetReceiveBuffer(fd, tag);
  return fd;
}

// Nothing here fails the opening; a problem is only logged. The size is read back because the
// kernel may grant less than was asked for without reporting an error.
void TuvoTransportSocketUdpWin::SetReceiveBuffer(int fd, int32_t tag) {
  int err = 0;
  if (!net::SetBufferSize(fd, true, kSocketReceiveBuffer, err)) {
    log_.Error(tag, BaseString(""), BaseString("setsockopt error"));
    ErrorText(err, tag);
  }
  int bytes = 0;
  if (net::GetBufferSize(fd, true, bytes, err)) {
    log_.Debug(tag, BaseString("SO_RCVBUF="), BaseString(""), bytes);
    if (bytes < kSocketReceiveBuffer) log_.Error(tag, BaseString(""), BaseString("SO_RCVBUF error"), bytes);
  } else {
    log_.Error(tag, BaseString(""), BaseString("getsockopt error"));
    ErrorText(err, tag);
  }
}

// Opens client mode, holding lock_ from the open_ test to the start of the loop. An ordinary peer
// is connected, so the kernel passes on only that peer's datagrams and send needs no address. A
// broadcast address stays unconnected: each datagram is addressed, and answers can come from any
// host.
bool TuvoTransportSocketUdpWin::InitSocket(const BaseString& address, int32_t port, int32_t third) {
  const std::string host(address.View());
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::InitSocket(%s,%d,%d)", host.c_str(), port, third);
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagInitSocket, "InitSocket")) return false;
  // The test comes before any change, so a refused second opening leaves the first socket working.
  if (open_) {
    log_.Error(kTagInitSocket, BaseString("InitSocket"), BaseString("m_eventHdl is not null"));
    return false;
  }
  sockaddr_in peer{};
  // Resolved before the socket is made, so a failure here leaves nothing to close.
  if (!net::ResolveIpv4(host, port, peer)) {
    log_.Error(kTagInitSocket, BaseString(""), BaseString("gethostbyaddr error"));
    return false;
  }
  const int fd = MakeSocket(kTagInitSocket);
  if (fd < 0) return false;
  server_ = false;
  multicast_ = false;
  broadcast_ = IsBroadcastAddress(peer.sin_addr.s_addr);
  if (broadcast_) {
    const int on = 1;
    // Without this option the kernel refuses to send to a broadcast address. A failure is logged
    // and the opening goes on.
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
      log_.Error(kTagInitSocket, BaseString(""), BaseString("setsockopt error SO_BROADCAST"));
      ErrorText(errno, kTagInitSocket);
    }
  }
  fd_ = fd;
  host_ = host;
  port_ = port;
  address_ = peer;
  third_ = third;
  connected_ = false;
  log_.Debug(kTagInitSocket, BaseString(""), BaseString("InitSocket ok"));
  // Connect works on fd_ and address_, so both are set above. On failure the variant that expects
  // lock_ to be held does the closing.
  if (!broadcast_ && !Connect()) {
    CloseSocketLocked();
    return false;
  }
  // WhatToWatch answers false while open_ is unset or exit_ is set, so both are settled before the
  // loop starts. Clearing exit_ lets a transport be opened again after Exit.
  open_ = true;
  exit_ = false;
  Start();
  return true;
}

// Connecting a UDP socket sends nothing; it only fixes the peer, so it normally succeeds at once.
// The caller holds lock_.
bool TuvoTransportSocketUdpWin::Connect() {
  if (connected_) return true;
  if (fd_ < 0) return false;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) == 0) {
    connected_ = true;
    // The notice is left to the event thread: OnEvents takes this flag and calls ConnectEvent, so
    // the client is not called from inside the opening.
    connectEvent_ = true;
    loop_.Wake();
    return true;
  }
  const int err = errno;
  // Counts as connected but sets no flag, so the owner is not told a second time.
  if (err == EISCONN) {
    log_.Debug(kTagConnect, BaseString(""), BaseString("already connected "));
    connected_ = true;
    return true;
  }
  // Not a failure: connected_ stays false, and SendBuffer calls Connect again before its next
  // datagram.
  if (err == EINPROGRESS || err == EAGAIN) return true;
  ErrorText(err, kTagConnect);
  return false;
}

// Opens server mode on all local addresses; port 0 lets the kernel choose a free one. Received
// datagrams carry their sender's address, and Send refuses one without a destination.
bool TuvoTransportSocketUdpWin::InitServer(int32_t port) {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::InitServer(%d)", port);
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagInitServer, "InitServer")) return false;
  if (open_) {
    log_.Error(kTagInitServer, BaseString(""), BaseString("m_eventHdl is not null"));
    return false;
  }
  server_ = true;
  const int fd = MakeSocket(kTagInitServer);
  if (fd < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    // Saved first, since the log call may overwrite errno.
    const int err = errno;
    log_.Error(kTagInitServer, BaseString(""), BaseString("bind error"));
    ErrorText(err, kTagInitServer);
    // fd_ is not set yet, so the new socket has to be closed here.
    net::CloseSocket(fd);
    return false;
  }
  fd_ = fd;
  port_ = port;
  address_ = local;
  // Means only that SendBuffer need not connect. connectEvent_ is not set, so a server's owner
  // gets no connection notice.
  connected_ = true;
  open_ = true;
  exit_ = false;
  log_.Debug(kTagInitServer, BaseString(""), BaseString("AT_InitServer ok"));
  Start();
  return true;
}

// Opens a group member, which counts as a server: datagrams carry the sender's address and larger
// ones are taken. Failures are counted until a success: after three failed calls only the first is
// in the log, and the fourth, if it succeeds, writes "InitMulticast ok" with 3 at INFO and sets
// the count back to 0.
bool TuvoTransportSocketUdpWin::InitMulticast(const BaseString& group, int32_t port, const BaseString& /*second*/,
                                              int32_t /*first*/, int32_t /*third*/) {
  const std::string text(group.View());
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::InitMulticast(%s,%d)", text.c_str(), port);
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagInitMulticast, "InitMulticast")) return false;
  if (open_) {
    log_.Error(kTagInitMulticast, BaseString(""), BaseString("m_eventHdl is not null"));
    return false;
  }
  server_ = true;
  // Only the first failure since the last success is written.
  const bool report = multicastFailures_ == 0;
  // The common way out of every failing step from here on: counts, logs if this is the first
  // failure, closes the socket if there is one, and returns false. `report` was fixed before the
  // count goes up, and errno comes in as an argument, so it is read before anything is logged.
  auto fail = [&](const char* what, int err, int fd) TUVO_REQUIRES(lock_) {
    ++multicastFailures_;
    if (report) {
      if (what != nullptr) log_.Error(kTagInitMulticast, BaseString(""), BaseString(what));
      ErrorText(err, kTagInitMulticast);
    }
    if (fd >= 0) net::CloseSocket(fd);
    return false;
  };
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(nullptr, errno, -1);
  SetReceiveBuffer(fd, kTagInitMulticast);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Bound to all local addresses and not to the group, so datagrams sent directly to this host on
  // the port arrive as well.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) return fail("bind error", errno, fd);
  ip_mreq membership{};
  // The group must be in dotted form; names are not looked up. inet_pton sets no errno for
  // malformed text, hence the fixed EINVAL.
  if (::inet_pton(AF_INET, text.c_str(), &membership.imr_multiaddr) != 1) {
    return fail("add membership error", EINVAL, fd);
  }
  // Leaves the choice of the interface to the kernel, which goes by its routes.
  membership.imr_interface.s_addr = htonl(INADDR_ANY);
  if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
    return fail("add membership error", errno, fd);
  }
  fd_ = fd;
  host_ = text;
  port_ = port;
  address_ = local;
  // Kept because CloseSocketLocked has to leave the group with the same group and interface.
  membership_ = membership;
  connected_ = true;
  multicast_ = true;
  open_ = true;
  exit_ = false;
  if (multicastFailures_ == 0) {
    log_.Debug(kTagInitMulticast, BaseString(""), BaseString("InitMulticast ok"));
  } else {
    log_.Info(kTagInitMulticast, BaseString(""), BaseString("InitMulticast ok"), multicastFailures_);
  }
  multicastFailures_ = 0;
  Start();
  return true;
}

// Takes over a socket made elsewhere: from here on it belongs to this object, which closes it in
// CloseSocketLocked or the destructor. No connect is tried on it, and the loop is not started
// here.
bool TuvoTransportSocketUdpWin::SetSocket(int socket) {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::SetSocket()");
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagSetSocket, "SetSocket")) return false;
  if (open_) {
    log_.Error(kTagSetSocket, BaseString("SetSocket"), BaseString("m_eventHdl is not null"));
    return false;
  }
  fd_ = socket;
  connected_ = true;
  open_ = true;
  return true;
}

bool TuvoTransportSocketUdpWin::Start() {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::Start()");
  return loop_.Start(0, 0);
}

// Tells the loop what to wait for; false means there is nothing to watch. lock_ is held only to
// copy fd_, not during the wait.
bool TuvoTransportSocketUdpWin::WhatToWatch(SocketWatch& watch) {
  if (exit_ || !open_) return false;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagEvents)) return false;
    watch.fd = fd_;
  }
  if (watch.fd < 0) return false;
  watch.read = true;
  // Room to send is asked for only while something is queued: a UDP socket is nearly always
  // writable, and the wait would otherwise end at once every time.
  watch.write = sendQueue_.GetSize() > 0;
  watch.waitMs = kWaitMs;
  return true;
}

// Handles one wait in a fixed order: pending error, reading, sending, connect notice. Datagrams
// read in the same pass therefore reach the client before the notice does.
bool TuvoTransportSocketUdpWin::OnEvents(const SocketWatch& watch, const net::WaitResult& result, bool /*timedOut*/) {
  if (exit_ || !open_) return false;
  const int fd = watch.fd;
  const bool waiting = watch.write;
  if (result.failed) {
    log_.Error(kTagEvents, BaseString("ThreadCall"), BaseString("WSAEnumNetworkEvents error"));
    ErrorText(errno, kTagEvents);
    return false;
  }
  if (result.error) {
    // An ICMP answer to an earlier datagram (port unreachable, say): the
    // socket stays usable.
    int pending = 0;
    // Reading SO_ERROR also clears it; left in place, it would be reported again by the next wait.
    socklen_t length = sizeof(pending);
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    if (pending != 0) ErrorText(pending, kTagEvents);
  }
  if (result.readable) ReadEvent(server_);
  // Also tries when data was waiting and the wait ended with nothing to read, so a queue that
  // could not leave earlier gets another attempt.
  if (result.writable || (waiting && !result.readable)) SendBuffer();
  // Read and cleared in one step, so one connect gives one notice.
  const bool connectedNow = connectEvent_.exchange(false);
  if (connectedNow) ConnectEvent();
  // Received datagrams and wake-ups are handled work: the next wait follows
  // at once (the end of a quiet wait counts so in the event loop). A socket
  // that is only writable keeps the idle pause, so a datagram that cannot
  // leave (no route yet) does not make the loop spin.
  return result.woken || result.readable || connectedNow;
}

// lock_ is released before Notify, so this step does not hold it while the client runs. A
// transport that is exiting announces nothing.
void TuvoTransportSocketUdpWin::ConnectEvent() {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::ConnectEvent()");
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReportIn(lock, lock_, log_, kTagConnectEvent, "ConnectEvent")) return;
    if (exit_) return;
    connected_ = true;
  }
  Notify(kConnectionOpened);
}

// The pointer is loaded once, so the null test and the call use the same client. The call runs on
// the event thread, and a slow client delays further reading.
void TuvoTransportSocketUdpWin::Deliver(BaseMemoryBlock& data, BaseMemoryBlock* address) {
  UtilLockedObject* client = client_;
  if (client == nullptr) return;  // no owner: dropped
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(kMessageSsp);
  message.SetStatus(0);
  message.SetData(data);
  if (address != nullptr) message.SetHeader(*address);
  client->Recv(message, clientArgument_);
}

// Takes datagrams one by one until the kernel has none left. exit_ and fd_ are looked at again
// each time, so Exit also ends a long burst, and lock_ is not held while reading or delivering.
void TuvoTransportSocketUdpWin::ReadEvent(bool server) {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::ReadEvent()");
  for (;;) {
    if (exit_) return;
    int fd = -1;
    {
      BaseMutexLock lock(lock_);
      if (!lock.Lock(kTagRead)) return;
      fd = fd_;
    }
    if (fd < 0) return;
    const int32_t size = server ? kServerReceiveBlock : recvSize_.load();
    if (!server) recvBufTime_.In();
    BaseMemoryBlock block(size, kMakeShared);
    if (!server) recvBufTime_.Out();
    if (!block.HasImplementation() || block.GetBuffer() == nullptr) {
      log_.Error(kTagRead, BaseString(""), BaseString("BaseMemoryBlock error"));
      return;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    // MSG_TRUNC: the datagram's real length, so a cut one is known as such.
    const ssize_t n = ::recvfrom(fd, block.GetBuffer(), static_cast<size_t>(size), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    // EAGAIN is the normal end of the loop: everything has been read. After another error the rest
    // waits for the next pass.
    if (n < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) return;
      ErrorText(err, kTagRead);
      return;
    }
    // A server's datagrams come from anyone: what one sender causes here
    // and in the client it reaches is logged once per burst of that sender.
    char dotted[INET_ADDRSTRLEN] = "";
    if (server) ::inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof(dotted));
    const LogPeerScope peer(dotted);
    // n is the real length, so a 3000-byte datagram read into a 2048-byte client block gives 3000
    // > 2048 and is dropped, while one of exactly 2048 bytes is whole. The number logged is the
    // block size.
    if (n > size) {
      if (!server) log_.Error(kTagRead, BaseString(""), BaseString("WSAEMSGSIZE error data size="), size);
      ErrorText(EMSGSIZE, kTagRead);
      continue;  // the cut datagram is not delivered; the next one may be whole
    }
    // On a datagram socket 0 means an empty datagram and not the end of a connection, so reading
    // goes on.
    if (n == 0) {
      // An empty datagram carries nothing for the client in any mode.
      log_.Error(kTagRead, BaseString("recv data 0"), BaseString("error"));
      continue;
    }
    // recvfrom has already put the bytes into the block; only their count is passed here.
    block.SetData(nullptr, static_cast<int32_t>(n));
    if (server) {
      // The sender's socket address becomes the message header. Set as the header of an answer, it
      // is what Send and SendBuffer use as the destination.
      BaseMemoryBlock address(512, kMakeShared);
      std::memcpy(address.GetBuffer(), &from, kAddressBytes);
      address.SetData(nullptr, kAddressBytes);
      Deliver(block, &address);
    } else {
      Deliver(block, nullptr);
    }
  }
}

// True means the datagram was queued, not that it left. It may be called before an opening: the
// queue then waits for a socket. In server mode the header must hold at least kAddressBytes, as
// Deliver fills it.
bool TuvoTransportSocketUdpWin::Send(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::Send()");
  sendTime_.In();
  BaseMemoryBlock data(message.GetData(), kCopyShare);
  BaseMemoryBlock address;
  if (server_) {
    address.Share(message.GetHeader());
    if (address.GetDataSize() < kAddressBytes) {
      // A datagram without a destination cannot go anywhere.
      log_.Error(kTagSend, BaseString(""), BaseString("no destination address"));
      return false;
    }
  }
  {
    // Both queues change under this one lock, so that the entries at the same index belong
    // together.
    BaseMutexLock listLock(sendQueue_.OwnerLock());
    if (!listLock.Lock(kTagSend)) {
      log_.Error(kTagSend, BaseString(""), BaseString("Send m_sendBuffer timeout"), sendQueue_.OwnerLock().GetLockTag());
      return false;
    }
    // The oldest datagram makes room for the newest. Tested before the insert, the queue can hold
    // one more than kQueueBound: with 21 waiting, the 22nd removes d1, and d2 to d22 remain in
    // order.
    if (sendQueue_.GetSize() > kQueueBound) {
      log_.Warn(kTagSend, BaseString(""), BaseString("m_sendBuffer full"), sendQueue_.GetSize());
      sendQueue_.RemoveAt(0);
      if (addressQueue_.GetSize() > 0) addressQueue_.RemoveAt(0);
    }
    sendQueue_.Insert(data, -1);
    if (server_) addressQueue_.Insert(address, -1);
  }
  SendBuffer();
  loop_.Wake();  // the event thread then also waits for room to send
  return true;
}

// Runs on the sender's thread and on the event thread; lock_ is held for the whole loop, so the
// two cannot both take the head. The queue's lock is released during the system call. True means
// only that the socket had no room; false is also the normal result once the queue is empty.
bool TuvoTransportSocketUdpWin::SendBuffer() {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::sendBuffer()");
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagSendStep, "sendBuffer")) return false;
  for (;;) {
    BaseMemoryBlock data;
    BaseMemoryBlock address;
    {
      BaseMutexLock listLock(sendQueue_.OwnerLock());
      if (!listLock.Lock(kTagSendStep)) {
        log_.Error(kTagSendStep, BaseString("sendBuffer"), BaseString("m_sendBuffer timeout"));
        return false;
      }
      if (sendQueue_.GetSize() == 0) return false;
      // Without a socket the datagrams stay queued until the next opening.
      if (fd_ < 0) return false;
      if (!server_ && !broadcast_ && !connected_ && !Connect()) return false;
      // The head is only looked at here and removed after the send, so a datagram that finds no
      // room keeps its place.
      data.Share(sendQueue_.GetAt(0));
      if (server_) address.Share(addressQueue_.GetAt(0));
    }
    ssize_t sent = -1;
    int err = 0;
    if (!data.HasImplementation() || data.GetDataSize() <= 0) {
      // Nothing to send: dropped, so that it cannot hold up the queue.
      log_.Error(kTagSendStep, BaseString(""), BaseString("memSize error"));
      sent = 0;
    } else {
      sockaddr_in to = address_;
      if (server_) std::memcpy(&to, address.GetData(), kAddressBytes);
      // A connected client has its peer fixed in the kernel and uses send. A server addresses each
      // datagram from its header, a broadcast client from address_.
      const bool addressed = server_ || broadcast_;
      sent = addressed ? ::sendto(fd_, data.GetData(), static_cast<size_t>(data.GetDataSize()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof(to))
                       : ::send(fd_, data.GetData(), static_cast<size_t>(data.GetDataSize()), MSG_NOSIGNAL);
      err = sent < 0 ? errno : 0;
    }
    if (sent < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return true;  // the write event sends it
    if (sent > 0) sendTime_.Out();
    // Errors other than a lost connection are logged, and the datagram is then removed below, so
    // one that the kernel refuses does not block those behind it.
    if (sent < 0) {
      ErrorText(err, kTagSendStep);
      if (err == ENOTCONN) {
        log_.Error(kTagSendStep, BaseString(""), BaseString("WSASend WSAENOTCONN"));
        // Returns before the removal, so the datagram that failed stays at the head of the queue.
        CloseEvent();
        return false;
      }
    }
    BaseMutexLock listLock(sendQueue_.OwnerLock());
    if (!listLock.Lock(kTagRemove)) {
      log_.Error(kTagRemove, BaseString("sendBuffer"), BaseString("m_sendBuffer timeout"));
      return false;
    }
    sendQueue_.RemoveAt(0);
    if (server_ && addressQueue_.GetSize() > 0) addressQueue_.RemoveAt(0);
  }
}

// The client's Message gets 0 here, not the argument given to SetClient, which goes only with
// received datagrams.
void TuvoTransportSocketUdpWin::Notify(int32_t status) {
  UtilLockedObject* client = client_;
  if (client == nullptr) return;
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(kMessageConnection);
  message.SetStatus(status);
  client->Message(message, 0);
}

// Closes after a send found the socket unconnected, so it can run on the event thread as well as
// on a sender's. The client is told; without one, the owner gets the transport back through a
// handle made for it. If lock_ is not obtained, nothing is closed and nobody is told.
void TuvoTransportSocketUdpWin::CloseEvent() {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::CloseEvent()");
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReportIn(lock, lock_, log_, kTagClose, "CloseEvent")) {
      return;
    }
    loop_.Stop();
    CloseSocketLocked();
  }
  loop_.Wake();
  if (client_.load() != nullptr) {
    Notify(kConnectionClosed);
  } else if (TransportOwner* owner = links_.owner) {
    TuvoTransportSocket self;
    MakeHandle(self);
    owner->GiveBack(self, -1);
  }
}

// The caller holds lock_. A second call finds fd_ at -1 and only resets the flags. The queues are
// left alone, so what still waits can go out after a new opening.
void TuvoTransportSocketUdpWin::CloseSocketLocked() {
  if (fd_ >= 0) {
    if (multicast_) {
      // Needs the socket still open, so it comes before the close; a failure is logged and the
      // close follows anyway.
      if (::setsockopt(fd_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership_, sizeof(membership_)) != 0) {
        log_.Error(kTagCloseSocket, BaseString(""), BaseString("drop membership error"));
        ErrorText(errno, kTagCloseSocket);
      }
    }
    net::CloseSocket(fd_);
  }
  fd_ = -1;
  connected_ = false;
  open_ = false;
  multicast_ = false;
}

bool TuvoTransportSocketUdpWin::CloseSocket() {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::CloseSocket()");
  // The loop is halted before lock_ is taken, because a pass takes lock_ itself. Declared first,
  // `pass` also lives until after the lock is released.
  auto pass = loop_.Halt();
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagCloseSocket, "CloseSocket")) return false;
  CloseSocketLocked();
  return true;
}

bool TuvoTransportSocketUdpWin::Exit() {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::Exit()");
  // Set before the halt, so that a pass that is reading stops at its next datagram and a pending
  // connect notice is not sent.
  exit_ = true;
  auto pass = loop_.Halt();
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagExit, "Exit")) return false;
  CloseSocketLocked();
  return true;
}

// Empties both queues under one lock, so that no address is left without its datagram. The socket
// and the loop are not touched.
bool TuvoTransportSocketUdpWin::ResetBuffer() {
  TraceScope trace(log_, "TuvoTransportSocketUdpWin::ResetBuffer()");
  BaseMutexLock listLock(sendQueue_.OwnerLock());
  if (!listLock.Lock(kTagReset)) {
    log_.Error(kTagReset, BaseString(""), BaseString("m_sendBuffer lock timeout"), sendQueue_.OwnerLock().GetLockTag());
    return true;
  }
  sendQueue_.Clear();
  addressQueue_.Clear();
  return true;
}

}  // namespace tuvo
