#include "framework/transport/socket/tuvo_server_socket_tcp_ssp_win.h"

#include <sys/socket.h>

#include <cerrno>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "platform/net/net_socket.h"
#include "platform/net/winsock_errors.h"

namespace tuvo {
namespace {

constexpr int32_t kTagAccept = 5;
constexpr int32_t kTagStart = 6;
constexpr int32_t kTagStop = 7;

}  // namespace

TuvoServerSocketTcpSspWin::TuvoServerSocketTcpSspWin(int32_t /*argument*/)
    : TuvoServerSocket(ImplementationRole{}), accept_(&net::Accept) {}

TuvoServerSocket* TuvoServerSocketTcpSspWin::NewInstance(int32_t argument) {
  auto* made = Linked(new TuvoServerSocketTcpSspWin(argument));
  made->init(argument);
  return made;
}

TuvoServerSocketTcpSspWin::~TuvoServerSocketTcpSspWin() {
  Cleanup();
  loop_.End();
}

bool TuvoServerSocketTcpSspWin::init(int32_t argument) {
  TraceScope trace(log_, "TuvoServerSocketTcpSspWin::init(%d)", argument);
  log_.SetName(BaseString("TuvoServerSocketTcpSspWin"));
  if (argument != 0) defaultType_ = argument;
  transportType_ = UtilSystemInfo(0).GetRegValue("TuvoServerSocket.transportSocketType", defaultType_, 0, 7);
  if (!loop_.IsValid()) {
    log_.Error(0, BaseString("init"), BaseString("WSAStartup error"));
    return false;
  }
  return true;
}

bool TuvoServerSocketTcpSspWin::Cleanup() {
  Stop();
  return true;
}

void TuvoServerSocketTcpSspWin::ErrorText(int err, int32_t tag) {
  const int32_t code = net::WinsockCodeOf(err);
  log_.Write(net::WinsockErrorLevel(code), tag, BaseString(""), BaseString(net::WinsockErrorText(code)), code);
}

void TuvoServerSocketTcpSspWin::TransportFor(int32_t type, int32_t& slot, int32_t& argument) {
  if (type >= 1 && type <= 5) {
    slot = kTransportSsp;
    argument = type - 1;
  } else if (type == 6 || type == 7) {
    slot = kTransportTcpSsp;
    argument = type - 6;
  } else {
    slot = kTransportSsp;
    argument = 0;
  }
}

bool TuvoServerSocketTcpSspWin::Start(int32_t port) {
  TraceScope trace(log_, "TuvoServerSocketTcpSspWin::Start()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
  if (port < 0 || port > 65535) return false;
  if (listenFd_ >= 0) return false;
  port_ = port;
  int err = 0;
  const char* step = nullptr;
  int reuseErr = 0;
  const int fd = net::Listen(port, SOMAXCONN, err, step, reuseErr);
  // Without address reuse the port may stay taken a while after a Stop; the
  // socket still listens, so the failure is only written.
  if (reuseErr != 0) ErrorText(reuseErr, kTagStart);
  if (fd < 0) {
    ErrorText(err, kTagStart);
    return false;
  }
  listenFd_ = fd;
  listening_ = true;
  backoff_.Succeeded();
  loop_.Start(1, -1);
  return true;
}

int32_t TuvoServerSocketTcpSspWin::GetPort() {
  const int fd = listenFd_;
  return fd >= 0 ? net::LocalPort(fd) : 0;
}

bool TuvoServerSocketTcpSspWin::WhatToWatch(SocketWatch& watch) {
  if (!listening_) return false;
  watch.fd = listenFd_;
  watch.read = true;
  return true;
}

bool TuvoServerSocketTcpSspWin::OnEvents(const SocketWatch& /*watch*/, const net::WaitResult& events,
                                         bool /*timedOut*/) {
  TraceScope trace(log_, "TuvoServerSocketTcpSspWin::ThreadCall()");
  if (!listening_ || !events.readable) return false;

  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagAccept)) return false;
  if (!listening_ || listenFd_ < 0) return false;
  for (;;) {
    int err = 0;
    const int fd = accept_(listenFd_, err);
    if (fd >= 0) {
      backoff_.Succeeded();
      HandOver(fd);
      continue;
    }
    if (err == EAGAIN || err == EWOULDBLOCK || err == ECONNABORTED) return true;
    if (!IsResourceShortage(err)) {
      ErrorText(err, kTagAccept);
      return false;
    }
    // Out of descriptors or memory: the connection waits in the backlog;
    // pause (Stop cuts the pause short) instead of spinning on it.
    bool first = false;
    const int32_t pause = backoff_.Failed(first);
    if (first) ErrorText(err, kTagAccept);
    lock.Unlock();
    loop_.Pause(pause);
    return false;
  }
}

void TuvoServerSocketTcpSspWin::HandOver(int fd) {
  // A connection beyond its peer's share is reset before anything is made
  // for it or read from it: the backlog drains as fast as connections
  // come, and the clients queued behind a flood wait for nobody.
  if (links_.owner != nullptr && !links_.owner->Admits(net::PeerAddress(fd))) {
    net::ResetSocket(fd);
    return;
  }
  int32_t slot = 0;
  int32_t argument = 0;
  TransportFor(transportType_, slot, argument);
  TuvoTransportSocket transport(argument, slot, kMakeShared);
  TuvoTransportSocket* implementation = transport.GetImplementation();
  if (implementation == nullptr || !implementation->SetSocket(fd)) {
    // No transport can serve it: close it rather than leave the peer waiting.
    log_.Error(kTagAccept, BaseString(""), BaseString("no transport for the connection"), transportType_);
    net::CloseSocket(fd);
    return;
  }
  // Refused (too many connections): the peer sees the connection end, at
  // once (an orderly close would wait for a peer that may never end).
  if (links_.owner == nullptr || !links_.owner->AddTransport(transport)) {
    implementation->SetAbortiveClose();
    transport.Exit();
  }
}

bool TuvoServerSocketTcpSspWin::Stop() {
  TraceScope trace(log_, "TuvoServerSocketTcpSspWin::Stop()");
  auto pass = loop_.Halt();
  if (!listening_.exchange(false)) return false;
  log_.Debug(kTagStop, BaseString(""), BaseString("1"));
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStop)) return false;
  net::CloseSocket(listenFd_);
  listenFd_ = -1;
  log_.Debug(kTagStop, BaseString(""), BaseString("4"));
  return true;
}

}  // namespace tuvo
