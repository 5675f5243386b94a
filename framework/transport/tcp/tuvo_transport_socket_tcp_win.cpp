#include "framework/transport/tcp/tuvo_transport_socket_tcp_win.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "framework/base/log/log_peer_scope.h"
#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"
#include "framework/transport/capture_text.h"
#include "framework/transport/direct_receiver.h"
#include "framework/transport/tcp/tcp_send_gather.h"
#include "platform/net/net_socket.h"
#include "platform/net/winsock_errors.h"

namespace tuvo {
namespace {

constexpr int32_t kTagExit = 6;
constexpr int32_t kTagDisconnect = 12;
constexpr int32_t kTagDisconnectActive = 13;
constexpr int32_t kTagSetSocket = 10;
constexpr int32_t kTagConnect = 11;
constexpr int32_t kTagInitSocket = 16;
constexpr int32_t kTagCloseSocket = 17;
constexpr int32_t kTagSend = 18;
constexpr int32_t kTagEvents = 19;
constexpr int32_t kTagRead = 20;
constexpr int32_t kTagConnectEvent = 22;
constexpr int32_t kTagCloseEvent = 23;
constexpr int32_t kTagSendBuffer = 26;
constexpr int32_t kTagQueue = 31;
constexpr int32_t kTagReset = 32;
constexpr int32_t kTagInitServer = 33;
constexpr int32_t kTagPeerClosed = 34;
constexpr int32_t kMaxFailures = 10;
// How long an orderly close waits for the peer's own end. A peer reads an
// end within milliseconds; one that never does (its reader stalled) only
// holds up the close this long.
constexpr int kLingerMs = 500;

BaseString Text(const std::string& text) { return BaseString(std::string_view(text)); }

// The byte transport's own names. The two event settings carry no class
// name; the default priority 6 gives 3, outside the thread's scale: normal.
constexpr TcpCarrierNames kOwnNames{"TuvoTransportSocketTcpWin",
                                    "socketTcp",
                                    "TuvoTransportSocketTcpWin.m_eventThread",
                                    "eventThreadPriority",
                                    0,
                                    "eventWaitTimeout",
                                    2000,
                                    500,
                                    10000,
                                    nullptr,
                                    false,
                                    nullptr};

}  // namespace

TuvoTransportSocketTcpWin::TuvoTransportSocketTcpWin(int32_t /*argument*/)
    : TuvoTransportSocket(ImplementationRole{}), names_(&kOwnNames) {}

TuvoTransportSocket* TuvoTransportSocketTcpWin::NewInstance(int32_t argument) {
  auto* made = Linked(new TuvoTransportSocketTcpWin(argument));
  made->init(argument);
  return made;
}

bool TuvoTransportSocketTcpWin::init(int32_t argument) {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::init(%d)", argument);
  ApplyNames();
  UtilSystemInfo info(0);
  captureLog_.SetName(BaseString("capture"));
  if (!loop_.IsValid()) {
    log_.Fatal(5, BaseString(""), BaseString("WSAStartup error"));
    return false;
  }
  probe_.SetType(kMessageRead);
  sendReadyMessage_.SetType(kMessageWrite);
  timeoutMode_ = info.GetRegValue("TuvoTransportSocketTcpSspWin.timeoutEvent", 3, 0, 3);
  terminator_.AddString(BaseString("\r\n\r\n"));
  return true;
}

void TuvoTransportSocketTcpWin::Personalise(const TcpCarrierNames& names) {
  names_ = &names;
  ApplyNames();
}

void TuvoTransportSocketTcpWin::ApplyNames() {
  log_.SetName(BaseString(names_->logName));
  socketLog_.SetName(BaseString(names_->socketLogName));
  loop_.Name(kLogInfo, names_->threadName);
  UtilSystemInfo info(0);
  loop_.SetPriority(info.GetRegValue(names_->prioritySetting, 6, names_->priorityMin, 6) - 3);
  waitMs_ = info.GetRegValue(names_->waitSetting, names_->waitDefault, names_->waitMin, names_->waitMax);
}

TuvoTransportSocketTcpWin::~TuvoTransportSocketTcpWin() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::end()");
  exit_ = true;
  loop_.End();
  Disconnect();
  ClearQueue();
}

void TuvoTransportSocketTcpWin::ErrorRecord(BaseLog& log, int err, int32_t tag) {
  const int32_t code = net::WinsockCodeOf(err);
  if (names_->reportError != nullptr) {
    names_->reportError(log, code, tag);
    return;
  }
  log.Write(net::WinsockErrorLevel(code), tag, BaseString(""), BaseString(net::WinsockErrorText(code)), code);
}

TuvoTransportSocket TuvoTransportSocketTcpWin::SelfHandle() {
  TuvoTransportSocket self;
  MakeHandle(self);
  return self;
}

bool TuvoTransportSocketTcpWin::SetClient(UtilLockedObject* client, int32_t argument) {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::SetClient()");
  clientId_ = argument;
  clientSettings_.fetch_add(1);  // before the client: a reader that sees it sees the count too
  client_ = client;
  return true;
}

DirectReceiver* TuvoTransportSocketTcpWin::DirectOf(UtilLockedObject* client) {
  const uint64_t settings = clientSettings_.load();
  if (client != castFor_ || settings != castSettings_) {
    castFor_ = client;
    castSettings_ = settings;
    castDirect_ = dynamic_cast<DirectReceiver*>(client);
  }
  return castDirect_;
}

void TuvoTransportSocketTcpWin::ApplyBufferSettings(int32_t tag, const char* receiveName, const char* sendName) {
  int err = 0;
  int receive = 0;
  int send = 0;
  if (net::GetBufferSize(fd_, true, receive, err) && net::GetBufferSize(fd_, false, send, err)) {
    socketLog_.Debug(tag, BaseString(""), BaseString("default SO_RCVBUF="), receive);
    socketLog_.Debug(tag, BaseString(""), BaseString("default SO_SNDBUF="), send);
  } else {
    socketLog_.Debug(tag, BaseString(""), BaseString("getsockopt error"));
    ErrorRecord(socketLog_, err, tag);
  }
  UtilSystemInfo info(0);
  const int32_t wantReceive = info.GetRegValue(receiveName, kBufferSettingDefault, 0, 262144);
  const int32_t wantSend = info.GetRegValue(sendName, kBufferSettingDefault, 0, 262144);
  // A fixed size switches Linux's buffer autotuning off, which cut
  // throughput many times over: the default leaves the kernel in charge,
  // as does a value of 1024 or less; any other value is applied as given.
  const auto applies = [](int32_t want) { return want > 1024 && want != kBufferSettingDefault; };
  bool ok = true;
  if (applies(wantReceive)) ok = net::SetBufferSize(fd_, true, wantReceive, err) && ok;
  if (applies(wantSend)) ok = net::SetBufferSize(fd_, false, wantSend, err) && ok;
  if (!ok) {
    log_.Error(tag, BaseString(""), BaseString("setsockopt error"));
    ErrorRecord(log_, err, tag);
  } else if (net::GetBufferSize(fd_, true, receive, err) && net::GetBufferSize(fd_, false, send, err)) {
    socketLog_.Debug(tag, BaseString(""), BaseString("set SO_RCVBUF="), receive);
    socketLog_.Debug(tag, BaseString(""), BaseString("set SO_SNDBUF="), send);
  }
  // A message is written with one gathered send; held back until the peer
  // acknowledges the previous one, it waited out the peer's delayed
  // acknowledgement (40 ms) whenever a one-way stream sent two in a row.
  if (!net::SetNoDelay(fd_, err)) {
    log_.Error(tag, BaseString(""), BaseString("setsockopt error TCP_NODELAY"));
    ErrorRecord(log_, err, tag);
  }
  // Linger 0 is set only when such a close happens (DisconnectActive): an
  // orderly end after a last-message reply must not turn into a reset.
  timeWaitDisabled_ = names_->disableTimeWaitSetting != nullptr &&
                      info.GetRegValue(names_->disableTimeWaitSetting, 1, 0, 1) == 1;
}

bool TuvoTransportSocketTcpWin::FreshSocket(int32_t tag) {
  int err = 0;
  const int fd = net::CreateTcpSocket(err);
  if (fd < 0) {
    ErrorRecord(socketLog_, err, tag);
    return false;
  }
  net::CloseSocket(fd_);
  fd_ = fd;
  ApplyBufferSettings(tag, "TuvoTransportSocketTcpSspWin.clientRecvBufferSize",
                      "TuvoTransportSocketTcpSspWin.clientSendBufferSize");
  return true;
}

void TuvoTransportSocketTcpWin::Reconnect() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::connect()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagConnect)) return;
  if (fd_ < 0 || link_ == Link::kConnected || link_ == Link::kConnecting || exit_) return;
  if (!FreshSocket(kTagConnect)) return;  // the next wait tries again
  link_ = Link::kIdle;
  Connect(true);
}

bool TuvoTransportSocketTcpWin::InitSocket(const BaseString& address, int32_t port, int32_t session) {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::InitSocket(%s,%d,%d)", address.View().data(), port, session);
  auto pass = loop_.BetweenPasses();
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagInitSocket)) return false;
  if (fd_ >= 0) {
    log_.Error(kTagInitSocket, BaseString("InitSocket"), BaseString("m_eventHdl is not null"));
    return false;
  }
  ResetBuffer();
  int err = 0;
  const int fd = net::CreateTcpSocket(err);
  if (fd < 0) {
    ErrorRecord(log_, err, kTagInitSocket);
    return false;
  }
  fd_ = fd;
  ResetConnection(Link::kIdle);
  accepted_ = false;
  ApplyBufferSettings(kTagInitSocket, "TuvoTransportSocketTcpSspWin.clientRecvBufferSize",
                      "TuvoTransportSocketTcpSspWin.clientSendBufferSize");
  host_ = address.Str();
  port_ = port;
  if (!net::ResolveIpv4(host_, port, peer_)) {
    log_.Error(0, BaseString("InitSocket"), BaseString("server not found"));
    return false;
  }
  sessionNumber_ = session;
  log_.Debug(kTagInitSocket, BaseString(""), BaseString("InitSocket ok"));
  Start();
  Connect();
  return true;
}

void TuvoTransportSocketTcpWin::ResetConnection(Link link) {
  exit_ = false;
  orderlyEnd_ = false;
  link_ = link;
  closeRequested_ = false;
  peerGone_ = false;
  abortive_ = false;
  receiveReady_ = true;
  headSent_ = 0;
}

bool TuvoTransportSocketTcpWin::Connect(bool retry) {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::connect()");
  if (link_ == Link::kConnected) return true;
  if (exit_) return false;
  int err = 0;
  switch (net::StartConnect(fd_, peer_, err)) {
    case net::ConnectResult::kConnected:
      socketLog_.Debug(kTagConnect, BaseString(""), BaseString("connect OK"));
      link_ = Link::kConnecting;  // the event thread reports the completion
      break;
    case net::ConnectResult::kInProgress:
      socketLog_.Debug(kTagConnect, BaseString(""), BaseString("connect WSAEWOULDBLOCK"));
      link_ = Link::kConnecting;
      break;
    case net::ConnectResult::kFailed:
      if (!retry) ErrorRecord(socketLog_, err, kTagConnect);
      link_ = Link::kFailed;
      return false;
  }
  loop_.Wake();
  return true;
}

std::string TuvoTransportSocketTcpWin::GetPeerAddress() {
  MutexLock peer(peerMutex_);
  return peerText_;
}

bool TuvoTransportSocketTcpWin::PeerHasClosed() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagPeerClosed)) return false;
  if (fd_ < 0) return true;  // closed here already
  // Looked at without reading: what the socket holds stays for the event thread.
  pollfd probe{fd_, POLLRDHUP, 0};
  return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool TuvoTransportSocketTcpWin::SetSocket(int socket) {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::SetSocket(%d)", socket);
  auto pass = loop_.BetweenPasses();
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetSocket)) return false;
  if (fd_ >= 0) {
    log_.Error(kTagSetSocket, BaseString("SetSocket"), BaseString("m_eventHdl is not null"));
    return false;
  }
  fd_ = socket;
  {
    MutexLock peer(peerMutex_);
    peerText_ = net::PeerAddress(socket);
  }
  ApplyBufferSettings(kTagSetSocket, "TuvoTransportSocketTcpSspWin.serverRecvBufferSize",
                      "TuvoTransportSocketTcpSspWin.serverSendBufferSize");
  ResetConnection(Link::kConnected);
  accepted_ = true;
  writeReadyPending_ = true;
  socketLog_.Debug(kTagInitSocket, BaseString(""), BaseString("SetSocket ok"));
  return true;
}

bool TuvoTransportSocketTcpWin::InitServer(int32_t port) {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::InitServer(%d)", port);
  auto pass = loop_.BetweenPasses();
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagInitServer)) return false;
  if (fd_ >= 0) {
    log_.Error(kTagInitServer, BaseString(""), BaseString("m_eventHdl is not null"));
    return false;
  }
  int err = 0;
  const int fd = net::CreateTcpSocket(err);
  if (fd < 0) {
    ErrorRecord(log_, err, kTagInitServer);
    return false;
  }
  int receive = 0;
  if (!net::SetBufferSize(fd, true, 65536, err)) {
    log_.Error(kTagInitServer, BaseString(""), BaseString("setsockopt error"));
    ErrorRecord(log_, err, kTagInitServer);
  }
  if (net::GetBufferSize(fd, true, receive, err)) {
    log_.Debug(kTagInitServer, BaseString(""), BaseString("SO_RCVBUF="), receive);
    if (receive < 65536) log_.Error(kTagInitServer, BaseString(""), BaseString("SO_RCVBUF error"), receive);
  }
  sockaddr_in local{};
  net::ResolveIpv4("", port, local);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) < 0) {
    err = errno;
    log_.Error(kTagInitServer, BaseString(""), BaseString("bind error"));
    ErrorRecord(log_, err, kTagInitServer);
    net::CloseSocket(fd);
    return false;
  }
  fd_ = fd;
  port_ = port;
  log_.Debug(kTagInitServer, BaseString(""), BaseString("AT_InitServer ok"));
  Start();
  return true;
}

bool TuvoTransportSocketTcpWin::Start() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::Start()");
  sendEnable_ = true;
  loop_.Start(0, 0);
  return true;
}

// After the pass: without a client nobody else will hand the transport
// back, so it does so itself. The owner may drop the last reference at once,
// so nothing of this object is touched after the call.
void TuvoTransportSocketTcpWin::AfterPass() {
  if (!handBack_.exchange(false)) return;
  TransportOwner* owner = links_.owner;
  TuvoTransportSocket self = SelfHandle();
  if (owner != nullptr) owner->GiveBack(self, -1);
}

bool TuvoTransportSocketTcpWin::WhatToWatch(SocketWatch& watch) {
  if (exit_ && !closeRequested_) {
    loop_.Stop();  // the connection is over: no more passes
    return false;
  }
  // One write-ready event right after connect or SetSocket: what was
  // queued before the connection goes out without waiting for an event.
  if (link_ == Link::kConnected && writeReadyPending_.exchange(false)) WriteEvent();
  const int fd = fd_;
  // Watch the socket only for what can be acted on: reading while the
  // client takes data, writing while connecting or while output waits.
  const Link link = link_;
  const bool watched = fd >= 0 && link != Link::kFailed && !(peerGone_ && !receiveReady_);
  watch.fd = watched ? fd : -1;
  watch.read = link == Link::kConnected && receiveReady_;
  watch.write = link == Link::kConnecting || (link == Link::kConnected && !sendEnable_);
  watch.waitMs = std::max(waitMs_, 1);
  return true;
}

// true when the pass handled an event: the next pass follows at once, so a
// reply that is already waiting is read without the idle pause.
bool TuvoTransportSocketTcpWin::OnEvents(const SocketWatch& watch, const net::WaitResult& events, bool timedOut) {
  const int fd = fd_;  // only this thread changes it during a pass
  // What goes wrong with an accepted connection is the client's doing: its
  // records are counted per burst of that client.
  const LogPeerScope peer(GetPeerAddress());
  if (closeRequested_) {
    closeRequested_ = false;
    CloseEvent();
    return false;
  }
  if (timedOut) {
    if (link_ == Link::kConnected && !exit_) {
      if (timeoutMode_ == 1 || timeoutMode_ == 3) {
        if (ReadEvent() == ReadOutcome::kPeerClosed) CloseEvent();
      }
      if (timeoutMode_ == 2 || timeoutMode_ == 3) WriteEvent();
    } else if (names_->retryConnect && link_ == Link::kFailed && !exit_) {
      Reconnect();
    }
    return false;  // a quiet wait: the event loop counts it as the pause
  }
  if (exit_) return false;
  if (fd < 0) {
    CloseEvent();
    failureCounter_ = 0;
    return false;
  }
  if (events.failed) {
    if (failureCounter_ == 0) {
      log_.Error(kTagEvents, BaseString("ThreadCall"), BaseString("WSAEnumNetworkEvents error"));
      ErrorRecord(log_, errno, kTagEvents);
    }
    if (++failureCounter_ > kMaxFailures) {
      CloseEvent();
      failureCounter_ = 0;
    }
    return false;
  }
  // A wake-up changes what the next wait watches: that wait follows at once.
  if (watch.fd < 0) return events.woken;

  if (link_ == Link::kConnecting && (events.writable || events.error || events.hangup)) {
    ConnectDone();
    return true;
  }
  // An unconnected socket reports a hang-up at once: nothing to act on.
  if (link_ != Link::kConnected) return events.woken;

  // Bytes that arrived before a close are read and delivered first.
  if (events.readable || ((events.hangup || events.error) && receiveReady_)) {
    switch (ReadEvent()) {
      case ReadOutcome::kPeerClosed:
        LogCloseReason(0);
        CloseEvent();
        return true;
      case ReadOutcome::kFailed:
        CloseEvent();
        return true;
      case ReadOutcome::kBusy:
        // A hang-up keeps being reported: stop watching until the client
        // takes data again.
        if (events.hangup || events.error) peerGone_ = true;
        break;
      default:
        break;
    }
  } else if (events.error) {
    LogCloseReason(net::TakeSocketError(fd));
    CloseEvent();
    return true;
  } else if (events.hangup) {
    peerGone_ = true;  // delivered once the client takes data again
  }
  if (events.writable) {
    socketLog_.Debug(kTagEvents, BaseString(""), BaseString("WSAEnumNetworkEvents-FD_WRITE"));
    WriteEvent();
  }
  return true;
}

void TuvoTransportSocketTcpWin::ConnectDone() {
  const int err = net::TakeSocketError(fd_);
  if (err == 0) {
    link_ = Link::kIdle;  // connected once ConnectEvent has told the client
    if (failureCounter_ != 0) {
      socketLog_.Info(kTagEvents, BaseString("CONNECT"), Text(host_), port_);
    }
    failureCounter_ = 0;
    socketLog_.Debug(kTagEvents, BaseString(""), BaseString("WSAEnumNetworkEvents-FD_CONNECT"));
    ConnectEvent();
    writeReadyPending_ = true;
    return;
  }
  const int32_t code = net::WinsockCodeOf(err);
  if (err == ETIMEDOUT) {
    socketLog_.Error(kTagEvents, BaseString("connect timeout"), Text(host_), port_);
    failureCounter_ = 0;
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagConnect)) return;
    link_ = Link::kIdle;
    if (!FreshSocket(kTagConnect)) {
      link_ = Link::kFailed;
      return;
    }
    Connect();
    return;
  }
  if (failureCounter_ == 0) {
    socketLog_.Warn(kTagEvents, BaseString(""), BaseString("FD_CONNECT error="), code);
    socketLog_.Warn(kTagEvents, BaseString(""), Text(host_), port_);
  }
  ++failureCounter_;
  // No further attempt unless the names ask for retries (after each event
  // wait); otherwise the owner closes and tries again.
  link_ = Link::kFailed;
}

bool TuvoTransportSocketTcpWin::ConnectEvent() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::ConnectEvent()");
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReportIn(lock, lock_, log_, kTagConnectEvent, "ConnectEvent")) return false;
    if (exit_) {
      socketLog_.Debug(kTagConnectEvent, BaseString(""), BaseString("exit ConnectEvent"));
      return false;
    }
    link_ = Link::kConnected;
  }
  NotifyClient(kMessageConnection, kConnectionOpened);
  return true;
}

void TuvoTransportSocketTcpWin::NotifyClient(int32_t type, int32_t status) {
  UtilLockedObject* client = client_;
  if (client == nullptr) return;
  TuvoMessage notice(0, 0, kMakeShared);
  notice.SetType(type);
  notice.SetStatus(status);
  client->Message(notice, 0);
}

void TuvoTransportSocketTcpWin::LogCloseReason(int err) {
  const std::string host = host_;
  switch (err) {
    case ENETDOWN:
      socketLog_.Warn(kTagEvents, BaseString("FD_CLOSE NETDOWN"), Text(host), sessionNumber_);
      break;
    case ECONNRESET:
    case EPIPE:
      socketLog_.Debug(kTagEvents, BaseString("FD_CLOSE CONNRESET"), Text(host), sessionNumber_);
      break;
    case ECONNABORTED:
    case ETIMEDOUT:
      socketLog_.Warn(kTagEvents, BaseString("FD_CLOSE CONNABORTED"), Text(host), sessionNumber_);
      break;
    default:
      socketLog_.Debug(kTagEvents, BaseString("WSAEnumNetworkEvents-FD_CLOSE"), Text(host), sessionNumber_);
      break;
  }
}

TuvoTransportSocketTcpWin::ReadOutcome TuvoTransportSocketTcpWin::ReadEvent() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::ReadEvent()");
  if (exit_) {
    socketLog_.Debug(kTagRead, BaseString(""), BaseString("exit ReadEvent"));
    return ReadOutcome::kStopped;
  }
  if (fd_ < 0) {
    socketLog_.Debug(kTagRead, BaseString(""), BaseString("m_socket error"));
    return ReadOutcome::kStopped;
  }
  for (;;) {
    // The client may serve what it was handed on this thread, and end the
    // connection while it does (a peer that reads no replies): the close
    // waits for the next pass, so reading stops here rather than serving
    // whatever else the peer sent.
    if (closeRequested_ || exit_) return ReadOutcome::kStopped;
    UtilLockedObject* const client = client_;
    DirectReceiver* const direct = DirectOf(client);
    // Without a client nobody takes the bytes: they stay in the socket.
    if (client == nullptr || client->Recv(probe_, clientId_) == -1) {
      receiveReady_ = false;
      socketLog_.Debug(kTagRead, BaseString(""), BaseString("Recv Buffer BUSY"));
      return ReadOutcome::kBusy;
    }
    receiveReady_ = true;
    if (direct != nullptr) {
      // In the middle of a large payload the client reads the rest into
      // the payload's own block.
      int err = 0;
      size_t asked = 0;
      ssize_t got = 0;
      if (direct->ReceiveDirect([&](uint8_t* at, size_t room) {
            asked = room;
            return got = net::Receive(fd_, at, room, err);
          })) {
        const ReadOutcome outcome = AfterRead(got, err);
        if (outcome != ReadOutcome::kRead) return outcome;
        if (static_cast<size_t>(got) < asked) return ReadOutcome::kDrained;
        continue;
      }
    }
    // A receiver that keeps the block as the storage of the payload read
    // into it asks for a block the size of its messages (the pool's class
    // of a picture stream's message, not the largest read), with room in
    // front of the bytes.
    DirectReceiver::ReadBlock shape{kReceiveBlock, 0};
    if (direct != nullptr) {
      const DirectReceiver::ReadBlock asked = direct->NextReadBlock();
      if (asked.size > 0 && asked.offset >= 0 && asked.offset < asked.size) {
        shape = {std::min(asked.size, kReceiveBlock + asked.offset), asked.offset};
      }
    }
    BaseMemoryBlock block(shape.size, kMakeShared);
    if (block.GetBufferSize() < shape.size) {
      log_.Error(kTagRead, BaseString(""), BaseString("BaseMemoryBlock error"));
      return ReadOutcome::kStopped;
    }
    uint8_t* const into = block.GetBuffer() + shape.offset;
    const auto room = static_cast<size_t>(std::min(block.GetBufferSize(), kReceiveBlock + shape.offset) - shape.offset);
    int err = 0;
    const ssize_t got = net::Receive(fd_, into, room, err);
    const ReadOutcome outcome = AfterRead(got, err);
    if (outcome != ReadOutcome::kRead) return outcome;
    block.SetData(into, static_cast<int32_t>(got));
    if (direct != nullptr) {
      // A receiver that reads directly keeps a chunk's block, never the
      // chunk: one message carries every chunk of this thread, and lets go
      // of the block once the receiver has it.
      readChunk_.SetData(block);
      readChunk_.SetStatus(kChunkBlockGivenUp);
      block.Reset();
      client->Recv(readChunk_, clientId_);
      readChunk_.SetData(BaseMemoryBlock());
    } else {
      TuvoMessage chunk(0, 0, kMakeShared);
      chunk.SetData(block);
      client->Recv(chunk, clientId_);
    }
    // A read that did not fill the block emptied the socket: asking again
    // would only hear EAGAIN (one system call more per wake-up, a third of
    // the reads of a picture stream). The wait reports what comes next.
    if (static_cast<size_t>(got) < room) return ReadOutcome::kDrained;
  }
}

TuvoTransportSocketTcpWin::ReadOutcome TuvoTransportSocketTcpWin::AfterRead(ssize_t got, int err) {
  if (got >= 0 && socketLog_.GetLevel() >= kLogDebug) {
    socketLog_.Debug(kTagRead, BaseString(""), BaseString("recv"), static_cast<int32_t>(got));
  }
  if (got > 0) return ReadOutcome::kRead;
  if (got == 0) return ReadOutcome::kPeerClosed;
  if (err == EAGAIN || err == EWOULDBLOCK) return ReadOutcome::kDrained;
  ErrorRecord(socketLog_, err, kTagRead);
  LogCloseReason(err);
  return ReadOutcome::kFailed;
}

bool TuvoTransportSocketTcpWin::WriteEvent() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::WriteEvent()");
  if (exit_) {
    socketLog_.Debug(21, BaseString(""), BaseString("exit WriteEvent"));
    return false;
  }
  sendEnable_ = true;
  SendBuffer();
  return true;
}

void TuvoTransportSocketTcpWin::RequestClose() {
  // Meant for a connection that stands: a request made while none does
  // (a sender's queue that overflowed while the socket was still
  // connecting, say) would end the next one as soon as it is made.
  if (link_ != Link::kConnected) return;
  closeRequested_ = true;
  loop_.Wake();
}

bool TuvoTransportSocketTcpWin::CloseEvent() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::CloseEvent()");
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReportIn(lock, lock_, log_, kTagCloseEvent, "CloseEvent")) return false;
    sendEnable_ = false;
    exit_ = true;
    ClearQueue();
    loop_.Stop();
    Disconnect();
  }
  NotifyClient(kMessageConnection, kConnectionClosed);
  if (client_.load() == nullptr) handBack_ = true;  // by ThreadCall, after the pass
  return true;
}

bool TuvoTransportSocketTcpWin::Send(TuvoMessage& message) {
  // A pusher (a stream object fanning a picture out under its own lock)
  // never waits out another connection's close.
  if (exit_ || closingInOrder_) return false;
  switch (message.GetType()) {
    case kMessageRead: {
      BaseMutexLock queueLock(sendQueue_.OwnerLock());
      if (!queueLock.Lock(kTagSend)) return sendEnable_;
      const int32_t length = sendQueue_.GetSize();
      sendReady_ = length < kBusyQueueLength;
      if (length >= kBusyQueueLength) {
        socketLog_.Debug(kTagSend, BaseString(""), BaseString("Send Buffer BUSY"), length);
        return false;
      }
      return true;
    }
    case kMessageReceiveReady:
      receiveReady_ = true;
      peerGone_ = false;
      loop_.Wake();
      socketLog_.Debug(kTagSend, BaseString(""), BaseString("Recv Buffer READY"));
      return true;
    default:
      break;
  }
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::Send()");
  {
    BaseMutexLock queueLock(sendQueue_.OwnerLock());
    if (!queueLock.Lock(kTagSend)) {
      log_.Error(kTagSend, BaseString(""), BaseString("Send m_sendBuffer timeout"), sendQueue_.OwnerLock().GetLockTag());
      return false;
    }
    if (socketLog_.GetLevel() >= kLogDebug) {
      socketLog_.Debug(kTagSendBuffer, BaseString(""), BaseString("sendBuffer in"));
    }
    message.SetNumber(++sendCounter_);
    sendQueue_.Insert(message, -1);
  }
  SendBuffer();
  return true;
}

void TuvoTransportSocketTcpWin::Capture(TuvoMessage& message) {
  if (captureLog_.GetLevel() <= kLogDebug - 1) return;
  std::string header;
  BaseMemoryBlock block = message.GetHeader();
  if (block.HasImplementation()) {
    header.assign(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
  } else {
    for (int32_t i = 0; i < 2 && i < message.GetDataCount(); ++i) {
      BaseMemoryBlock part = message.GetDataAt(i);
      header.append(reinterpret_cast<const char*>(part.GetData()), static_cast<size_t>(part.GetDataSize()));
    }
  }
  const std::string text = CaptureText(header);
  if (!text.empty()) captureLog_.Debug(kTagSendBuffer, BaseString("Send <-"), Text(text));
}

void TuvoTransportSocketTcpWin::SendBuffer() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::sendBuffer()");
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagSendBuffer, "sendBuffer")) {
    // What is queued would wait for the next message: the event thread
    // takes the pass over as soon as it can have the lock.
    writeReadyPending_ = true;
    loop_.Wake();
    return;
  }
  if (!MaySend()) return;
  for (;;) {
    TuvoMessage head;
    int32_t lengthBefore = 0;
    if (!PeekHead(head, lengthBefore)) return;
    if (WriteHead(head) != HeadOutcome::kSent) return;
    bool drained = false;
    const bool becameReady = RetireHead(drained);
    UtilLockedObject* client = client_;
    if (becameReady && client != nullptr) {
      drained = false;  // with the lock let go, more may have come
      lock.Unlock();
      client->Recv(sendReadyMessage_, clientId_);
      socketLog_.Debug(kTagSendBuffer, BaseString(""), BaseString("Send Buffer READY"), lengthBefore);
      if (!LockOrReport(lock, lock_, log_, kTagQueue)) {
        return;
      }
      // The connection may have ended, or another begun, while the lock was
      // let go.
      if (!MaySend()) return;
    }
    if (head.GetType() == kMessageCloseAfterSend) {
      exit_ = true;
      orderlyEnd_ = true;
      ClearQueue();
      if (client != nullptr) {
        lock.Unlock();
        client->Message(head, 0);
      }
      return;
    }
    // The last one waiting: no second look at the queue after it. A later
    // message's own Send (or the writable event) takes the next pass.
    if (!sendEnable_ || drained) return;
  }
}

bool TuvoTransportSocketTcpWin::MaySend() {
  if (!sendEnable_) {
    socketLog_.Debug(0, BaseString("sendBuffer"), BaseString("m_sendEnable is false"));
    return false;
  }
  if (fd_ < 0) {
    socketLog_.Debug(kTagSendBuffer, BaseString(""), BaseString("m_socket error"));
    return false;
  }
  if (link_ != Link::kConnected) {
    socketLog_.Warn(kTagSendBuffer, BaseString(""), BaseString("not connect"));
    return false;
  }
  return true;
}

bool TuvoTransportSocketTcpWin::PeekHead(TuvoMessage& head, int32_t& lengthBefore) {
  {
    BaseMutexLock queueLock(sendQueue_.OwnerLock());
    // Each attempt waits on the queue's lock for its whole time-out.
    while (!queueLock.Lock(kTagSendBuffer)) {
      log_.Error(kTagSendBuffer, BaseString("sendBuffer"), BaseString("m_sendBuffer timeout"));
    }
    lengthBefore = sendQueue_.GetSize();
    if (lengthBefore == 0) return false;
    head.Share(sendQueue_.GetAt(0));
  }
  // A message resumed after a short write is the same message, not a
  // second send of it.
  if (headSent_ == 0) {
    if (head.GetNumber() == lastSentNumber_) log_.Error(kTagSendBuffer, BaseString(""), BaseString("double send error"));
    lastSentNumber_ = head.GetNumber();
  }
  return true;
}

TuvoTransportSocketTcpWin::HeadOutcome TuvoTransportSocketTcpWin::WriteHead(TuvoMessage& head) {
  // Kept for its room; what it refers to is let go whatever the outcome.
  SendGather& gather = gather_;
  struct Release {
    SendGather& gather;
    ~Release() { ClearGather(gather); }
  } release{gather};
  GatherMessageInto(gather, head, terminator_, headSent_);
  if (gather.tooMany) {
    log_.Error(kTagSendBuffer, BaseString(""), BaseString("multiData size error"), gather.extraCount);
    BaseMutexLock queueLock(sendQueue_.OwnerLock());
    if (queueLock.Lock(kTagQueue)) sendQueue_.RemoveAt(0);
    headSent_ = 0;
    return HeadOutcome::kStopped;
  }
  if (gather.total == 0) return HeadOutcome::kSent;
  int err = 0;
  const ssize_t sent = net::SendGather(fd_, gather.parts.data(), static_cast<int>(gather.parts.size()), err);
  if (sent < 0) {
    if (err == EAGAIN || err == EWOULDBLOCK) {
      socketLog_.Debug(kTagSendBuffer, BaseString(""), BaseString("WSASend WSAEWOULDBLOCK"));
      sendEnable_ = false;  // resumed by the next writable event
      loop_.Wake();
    } else if (err == ENOTCONN) {
      RequestClose();
      log_.Error(kTagSendBuffer, BaseString(""), BaseString("WSASend WSAENOTCONN"));
    } else {
      ErrorRecord(socketLog_, err, kTagSendBuffer);
      RequestClose();
    }
    return HeadOutcome::kStopped;
  }
  if (sent < gather.total) {
    // The rest stays at the head of the queue until the socket is
    // writable again.
    headSent_ += sent;
    ++shortWrites_;
    sendEnable_ = false;
    loop_.Wake();
    return HeadOutcome::kStopped;
  }
  // The texts are made only when the record is written: this runs for
  // every message.
  if (socketLog_.GetLevel() >= kLogDebug) {
    socketLog_.Debug(kTagSendBuffer, BaseString(""), BaseString("WSASend"), static_cast<int32_t>(headSent_ + sent));
  }
  if (headSent_ == 0) Capture(head);
  return HeadOutcome::kSent;
}

bool TuvoTransportSocketTcpWin::RetireHead(bool& drained) {
  headSent_ = 0;
  drained = false;
  // The probe clears the flag and this sets it, both under the queue's
  // lock: a client refused once is told exactly once that there is room.
  BaseMutexLock queueLock(sendQueue_.OwnerLock());
  if (!queueLock.Lock(kTagQueue)) return false;
  sendQueue_.RemoveAt(0);
  drained = sendQueue_.GetSize() == 0;
  return sendQueue_.GetSize() < kBusyQueueLength && !sendReady_.exchange(true);
}

void TuvoTransportSocketTcpWin::ClearQueue() {
  BaseMutexLock queueLock(sendQueue_.OwnerLock());
  if (queueLock.Lock(kTagQueue)) sendQueue_.Clear();
}

bool TuvoTransportSocketTcpWin::ResetBuffer() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::ResetBuffer()");
  BaseMutexLock queueLock(sendQueue_.OwnerLock());
  if (!queueLock.Lock(kTagReset)) {
    log_.Error(kTagReset, BaseString(""), BaseString("m_sendBuffer lock timeout"), sendQueue_.OwnerLock().GetLockTag());
    return true;
  }
  // A message that went out in part stays: dropping its rest would leave
  // the peer with a cut message in the middle of the stream.
  TuvoMessage partial;
  if (headSent_ > 0) partial.Share(sendQueue_.GetAt(0));
  sendQueue_.Clear();
  if (partial.HasImplementation()) sendQueue_.Insert(partial, -1);
  return true;
}

bool TuvoTransportSocketTcpWin::CloseSocket() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::CloseSocket()");
  auto pass = loop_.Halt();
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagCloseSocket, "CloseSocket")) return false;
  if (fd_ >= 0) DisconnectActive();
  link_ = Link::kIdle;
  return true;
}

bool TuvoTransportSocketTcpWin::Exit() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::Exit()");
  exit_ = true;
  loop_.End();
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagExit, "Exit")) return false;
  if (fd_ >= 0) DisconnectActive();
  return true;
}

void TuvoTransportSocketTcpWin::Disconnect() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::disconnect()");
  if (fd_ < 0) return;
  int err = 0;
  if (link_ == Link::kConnected && accepted_ && !abortive_) {
    // The server's side (the transport released at the service's stop):
    // a close with the client's last bytes unread would reset.
    CloseInOrder(kTagDisconnect);
  } else if (link_ == Link::kConnected) {
    socketLog_.Debug(kTagDisconnect, BaseString(""), BaseString("shutdown recv"));
    if (!net::Shutdown(fd_, SHUT_RD, err) && err != ENOTCONN) ErrorRecord(socketLog_, err, kTagDisconnect);
  }
  if (abortive_) net::SetLinger(fd_, true, 0, err);
  socketLog_.Debug(kTagDisconnect, BaseString(""), BaseString("closesocket"));
  net::CloseSocket(fd_);
  fd_ = -1;
  link_ = Link::kIdle;
}

void TuvoTransportSocketTcpWin::CloseInOrder(int32_t tag) {
  closingInOrder_ = true;
  int err = 0;
  socketLog_.Debug(tag, BaseString(""), BaseString("shutdown send"));
  if (!net::Shutdown(fd_, SHUT_WR, err) && err != ENOTCONN) ErrorRecord(socketLog_, err, tag);
  // Drop what arrives until the peer ends too, so that the close does not
  // turn into a reset: neither over bytes already here, nor against bytes
  // the peer sends before it has read our end (a KEEP on its timer), which
  // a closed socket answers with a reset and the peer's next write fails.
  BaseMemoryBlock drain(kReceiveBlock, kMakeShared);
  if (drain.GetBufferSize() < kReceiveBlock) {
    log_.Error(tag, BaseString(""), BaseString("memory error"));
  } else {
    socketLog_.Debug(tag, BaseString(""), BaseString("recv remain data"));
    // A peer that has reset meanwhile is gone already: nothing to report.
    if (!net::DropUntilPeerEnds(fd_, drain.GetBuffer(), kReceiveBlock, kLingerMs, err) && err != ECONNRESET &&
        err != EPIPE && err != ENOTCONN) {
      ErrorRecord(socketLog_, err, tag);
    }
  }
  socketLog_.Debug(tag, BaseString(""), BaseString("shutdown both"));
  net::Shutdown(fd_, SHUT_RDWR, err);
  closingInOrder_ = false;  // the caller closes the socket before it lets go of the lock
}

void TuvoTransportSocketTcpWin::DisconnectActive() {
  TraceScope trace(log_, "TuvoTransportSocketTcpWin::disconnectActive()");
  if (fd_ < 0) return;
  int err = 0;
  // A reset leaves no TIME_WAIT; the orderly end after a last-message
  // reply is never one, so the peer reads the reply and an end of stream.
  // Nor is the close of an accepted connection by its own side (the
  // service stopping): its clients read an end of stream and reconnect
  // quietly, where a reset made each of them record an error. Idle kills
  // and failures still reset (abortive).
  const bool reset = abortive_ || (timeWaitDisabled_ && !orderlyEnd_ && !accepted_);
  if (link_ == Link::kConnected && !reset) CloseInOrder(kTagDisconnectActive);
  if (reset) net::SetLinger(fd_, true, 0, err);
  socketLog_.Debug(kTagDisconnectActive, BaseString(""), BaseString("closesocket"));
  net::CloseSocket(fd_);
  fd_ = -1;
  link_ = Link::kIdle;
}

}  // namespace tuvo
