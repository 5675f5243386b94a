#pragma once
// The UDP transport (transport slot 1): one non-blocking datagram socket,
// one event thread and a send queue of at most 21 datagrams. It does not
// parse SSP: a received datagram reaches the client as the data block of a
// type-1 message, what is sent is the data block of the message given to
// Send, both unchanged. Four modes, chosen by the call that opens it:
//   - client (InitSocket with a unicast host): connected, plain sends;
//   - broadcast client (InitSocket with a broadcast address: the limited
//     broadcast address or the broadcast address of a local interface, as
//     its netmask says): SO_BROADCAST, sends to the stored address;
//   - server (InitServer): bound on every interface; each received message
//     carries its sender's 16-byte IPv4 socket address as header block, and
//     each message to send needs one there;
//   - multicast receiver (InitMulticast): bound, and a member of the group.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/base/lock/base_locked_list.h"
#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/log/util_time_statistics.h"
#include "framework/transport/socket_event_loop.h"
#include "framework/transport/transport_links.h"
#include "framework/transport/tuvo_transport_socket.h"

namespace tuvo {

class TuvoTransportSocketUdpWin : public TuvoTransportSocket, public TransportLinked, private SocketEventHandler {
 public:
  static constexpr int32_t kLockWaitMs = 3000;
  // More than this many waiting datagrams: the oldest goes.
  static constexpr int32_t kQueueBound = 20;
  static constexpr int32_t kServerReceiveBlock = 65536;
  static constexpr int32_t kSocketReceiveBuffer = 65536;
  static constexpr int32_t kAddressBytes = 16;

  explicit TuvoTransportSocketUdpWin(int32_t argument = 0);
  ~TuvoTransportSocketUdpWin() override;
  TuvoTransportSocketUdpWin(const TuvoTransportSocketUdpWin&) = delete;
  TuvoTransportSocketUdpWin& operator=(const TuvoTransportSocketUdpWin&) = delete;

  TuvoTransportSocket* NewInstance(int32_t argument) override;
  TuvoTransportSocket* Clone() override { return new TuvoTransportSocketUdpWin(); }

  bool init(int32_t argument) override;
  bool Exit() override;
  int32_t Recv(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }
  bool Send(TuvoMessage& message) override;
  bool SetClient(UtilLockedObject* client, int32_t argument) override;
  bool InitSocket(const BaseString& address, int32_t port, int32_t third) override;
  bool InitServer(int32_t port) override;
  bool InitMulticast(const BaseString& group, int32_t port, const BaseString& second, int32_t first,
                     int32_t third) override;
  bool CloseSocket() override;
  bool Start() override;
  bool ResetBuffer() override;
  void SetRecvBufferSize(int32_t bytes) override;
  bool SetSocket(int socket) override;

  bool IsBroadcast() const { return broadcast_; }
  int32_t GetQueueLength() { return sendQueue_.GetSize(); }
  int32_t GetMulticastFailures() const
      TUVO_NO_THREAD_SAFETY_ANALYSIS("for tests, read after InitMulticast returned") {
    return multicastFailures_;
  }
  // The local port of the socket (0 before an Init).
  int GetLocalPort();

 private:
  // The event thread's pass: waits for the socket (and, while datagrams
  // wait, for room to send them) or a wake-up.
  bool WhatToWatch(SocketWatch& watch) override;
  bool OnEvents(const SocketWatch& watch, const net::WaitResult& events, bool timedOut) override;
  void ReadEvent(bool server);
  bool SendBuffer();
  bool Connect() TUVO_REQUIRES(lock_);
  void CloseEvent();
  void CloseSocketLocked() TUVO_REQUIRES(lock_);
  // The socket with its receive buffer, or -1 (records written).
  int MakeSocket(int32_t tag);
  // SO_RCVBUF to 65536 and its read-back records; the socket is used whatever they say.
  void SetReceiveBuffer(int fd, int32_t tag);
  // The client learns that the connected socket is ready (event thread).
  void ConnectEvent();
  void ErrorText(int err, int32_t tag);
  void Deliver(BaseMemoryBlock& data, BaseMemoryBlock* address);
  void Notify(int32_t status);

  // The event loop's pass lock (held for a whole pass, and by CloseSocket
  // and Exit while they close the descriptor, so no pass polls a closed
  // one) is taken before lock_.
  BaseMutexHolder lock_{kLockWaitMs};  // the object lock: opening, closing, the send pass
  BaseLog log_{0, 0, kMakeOwning};

  int fd_ TUVO_GUARDED_BY(lock_) = -1;  // read by the event thread between passes
  std::atomic<bool> open_{false};  // an Init or SetSocket succeeded ("m_eventHdl" exists)
  std::atomic<bool> exit_{false};
  std::atomic<bool> server_{false};
  std::atomic<bool> broadcast_{false};
  std::atomic<bool> multicast_{false};
  std::atomic<bool> connected_{false};
  // A connect completed since the last pass: the event thread tells the client.
  std::atomic<bool> connectEvent_{false};
  std::string host_ TUVO_GUARDED_BY(lock_) = "localhost";
  int32_t port_ TUVO_GUARDED_BY(lock_) = 1984;
  sockaddr_in address_ TUVO_GUARDED_BY(lock_){};
  ip_mreq membership_ TUVO_GUARDED_BY(lock_){};  // multicast mode
  std::atomic<int32_t> recvSize_{2048};
  int32_t third_ TUVO_GUARDED_BY(lock_) = -1;  // kept, not used
  int32_t multicastFailures_ TUVO_GUARDED_BY(lock_) = 0;

  // Data blocks and, in server mode, their destination addresses (same
  // positions). Both under sendQueue_'s owner lock.
  BaseLockedList<BaseMemoryBlock> sendQueue_;
  BaseLockedList<BaseMemoryBlock> addressQueue_;

  // From each Send to the next completed send; over the taking of each
  // client-mode receive block. Each measures only while its logger is at DEBUG.
  UtilTimeStatistics sendTime_{0, 0, kMakeOwning};
  UtilTimeStatistics recvBufTime_{0, 0, kMakeOwning};

  std::atomic<UtilLockedObject*> client_{nullptr};
  std::atomic<int32_t> clientArgument_{0};
  // Last: its thread ends before the members go.
  SocketEventLoop loop_{*this, "TuvoTransportSocketUdpWin.m_eventThread"};
};

}  // namespace tuvo
