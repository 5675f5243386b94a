#pragma once
// The listening server socket (slot 0 of the server-socket factory).
//
// The accept thread waits on {listening socket, eventfd} without holding
// the object lock; Stop wakes it and waits only for an accept pass under
// way. Each accepted
// connection gets a new transport of the type the setting
// "TuvoServerSocket.transportSocketType" names (default 5: the SSP framing
// transport in share mode 4) and goes to the server session manager, which
// starts it. A connection that no transport can take is closed.
#include <atomic>
#include <cstdint>
#include <functional>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/transport/socket/accept_backoff.h"
#include "framework/transport/socket/tuvo_server_socket.h"
#include "framework/transport/socket_event_loop.h"
#include "framework/transport/transport_links.h"

namespace tuvo {

class TuvoServerSocketTcpSspWin : public TuvoServerSocket, public TransportLinked, private SocketEventHandler {
 public:
  static constexpr int32_t kDefaultTransportType = 5;

  explicit TuvoServerSocketTcpSspWin(int32_t argument = 0);
  ~TuvoServerSocketTcpSspWin() override;
  TuvoServerSocketTcpSspWin(const TuvoServerSocketTcpSspWin&) = delete;
  TuvoServerSocketTcpSspWin& operator=(const TuvoServerSocketTcpSspWin&) = delete;

  TuvoServerSocket* NewInstance(int32_t argument) override;
  TuvoServerSocket* Clone() override { return new TuvoServerSocketTcpSspWin(); }

  bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  bool reinit(int32_t argument) { return Cleanup() && init(argument); }  // NOLINT
  bool Cleanup();

  bool Exit() override { return false; }
  bool Start(int32_t port) override;
  bool Stop() override;
  int32_t GetPort() override;

  // The transport slot and creation argument of a transport type.
  static void TransportFor(int32_t type, int32_t& slot, int32_t& argument);

  // The call that accepts a connection: a descriptor, or -1 with `err` set.
  // Tests put one in place (before Start) that fails as a full descriptor
  // table does, and count the attempts.
  using AcceptCall = std::function<int(int listener, int& err)>;
  void SetAcceptCall(AcceptCall call) { accept_ = std::move(call); }

 private:
  // The accept pass: waits for a connection or a wake-up, then accepts
  // every connection that waits.
  bool WhatToWatch(SocketWatch& watch) override;
  bool OnEvents(const SocketWatch& watch, const net::WaitResult& events, bool timedOut) override;
  void HandOver(int fd);
  void ErrorText(int err, int32_t tag);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock: accept step 5, Start 6, Stop 7; after the pass lock
  std::atomic<bool> listening_{false};   // Start until Stop
  std::atomic<int> listenFd_{-1};        // changed under lock_
  int32_t port_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t defaultType_ = kDefaultTransportType;  // written by init only
  int32_t transportType_ = kDefaultTransportType;  // written by init only
  AcceptBackoff backoff_;                // accept thread only
  AcceptCall accept_;                    // set before Start only
  // Last: its thread ends before the members go.
  SocketEventLoop loop_{*this, "TuvoServerSocketTcpSspWin.m_thread"};
};

}  // namespace tuvo
