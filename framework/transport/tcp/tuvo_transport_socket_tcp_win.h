#pragma once
// The TCP byte transport (transport slot 2): one TCP connection driven by
// one event thread. It moves bytes and nothing else: it sends the header
// and data blocks of the messages handed to it, and hands each received
// chunk upward as one message. The SSP framing transport owns one per
// connection as its byte carrier and is its client.
//
// Threads: the event thread waits with poll on {socket, eventfd} and runs
// the read, write, connect and close handling; client threads call Send
// (which writes on the caller's thread while the socket takes bytes),
// InitSocket, SetSocket, Start, CloseSocket, ResetBuffer and Exit. Only
// the event thread, or a caller that first stopped it (CloseSocket, Exit),
// closes the descriptor.
//
// Flow control: before each read the client is probed (type 8); -1 stops
// reading until the client sends type 9, and TCP then holds the peer back.
// A send that the socket takes only in part keeps the rest at the head of
// the queue and resumes when the socket is writable again; a message counts
// as sent only when all of its bytes went out.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/base/lock/base_locked_list.h"
#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/transport/socket_event_loop.h"
#include "framework/transport/tcp/tcp_send_gather.h"
#include "framework/transport/transport_links.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class DirectReceiver;

// What the byte transport calls itself and which settings it reads. The
// TCP-SSP transport owns one as its carrier under its own names.
struct TcpCarrierNames {
  const char* logName;          // set-up, lock and state records
  const char* socketLogName;    // connection, event and socket-error records
  const char* threadName;       // the event thread
  const char* prioritySetting;  // event thread priority: step = value - 3 (6 is refused: normal)
  int32_t priorityMin;
  const char* waitSetting;  // longest event wait, ms
  int32_t waitDefault;
  int32_t waitMin;
  int32_t waitMax;
  // 1 (the default): a local close that is not the orderly end after a
  // last-message reply resets the connection, leaving no TIME_WAIT.
  // nullptr: not read, such closes go in order.
  const char* disableTimeWaitSetting;
  // A refused connection is tried again, on a fresh socket, after every
  // event wait until it succeeds or the transport closes.
  bool retryConnect;
  // Writes the record of a socket error (its Winsock code); nullptr: the
  // shared table.
  void (*reportError)(BaseLog& log, int32_t code, int32_t tag);
};

class TuvoTransportSocketTcpWin : public TuvoTransportSocket, public TransportLinked, private SocketEventHandler {
 public:
  // One read takes up to this much: a picture stream's message (a 640x480
  // picture and its header, about 80 KB) in one call rather than two.
  static constexpr int32_t kReceiveBlock = 262144;
  // The default of the four socket buffer settings: the kernel sizes them.
  static constexpr int32_t kBufferSettingDefault = 65536;
  static constexpr int32_t kBusyQueueLength = 16;
  static constexpr int32_t kLockWaitMs = 3000;

  explicit TuvoTransportSocketTcpWin(int32_t argument = 0);
  ~TuvoTransportSocketTcpWin() override;
  TuvoTransportSocketTcpWin(const TuvoTransportSocketTcpWin&) = delete;
  TuvoTransportSocketTcpWin& operator=(const TuvoTransportSocketTcpWin&) = delete;

  TuvoTransportSocket* NewInstance(int32_t argument) override;
  TuvoTransportSocket* Clone() override { return new TuvoTransportSocketTcpWin(); }

  bool init(int32_t argument) override;
  bool Exit() override;
  bool Send(TuvoMessage& message) override;
  bool SetClient(UtilLockedObject* client, int32_t argument) override;
  bool InitSocket(const BaseString& address, int32_t port, int32_t session) override;
  bool InitServer(int32_t port) override;
  bool CloseSocket() override;
  bool Start() override;
  bool ResetBuffer() override;
  bool SetSocket(int socket) override;
  std::string GetPeerAddress() override;
  bool PeerHasClosed() override;

  void SetAbortiveClose() override { abortive_ = true; }
  // On the event thread.
  void Abort() override {
    abortive_ = true;
    RequestClose();
  }
  // For tests: messages waiting in the send queue.
  int32_t GetQueueLength() { return sendQueue_.GetSize(); }
  // Sends the socket took only in part (the rest waited for room).
  int64_t GetShortWriteCount() const { return shortWrites_; }
  // For tests: the object lock, to hold it as a slow holder would.
  const BaseMutexHolder& LockForTest() const { return lock_; }
  void Personalise(const TcpCarrierNames& names) override;
  // While the socket takes no more bytes and the time-out mode (setting
  // "TuvoTransportSocketTcpSspWin.timeoutEvent" 2 or 3) gates sending: the
  // TCP-SSP transport then refuses stream data instead of queuing it.
  bool IsSendGated() const override { return (timeoutMode_ == 2 || timeoutMode_ == 3) && !sendEnable_; }
  // For tests: the event wait and the event thread's priority step.
  int32_t GetEventWaitMs() const { return waitMs_; }
  int32_t GetEventThreadPriority() { return loop_.GetPriority(); }

 private:
  // kRead: bytes were read (AfterRead only; ReadEvent reads on).
  enum class ReadOutcome { kRead, kDrained, kBusy, kPeerClosed, kFailed, kStopped };

  // The event thread's pass.
  bool WhatToWatch(SocketWatch& watch) override;
  bool OnEvents(const SocketWatch& watch, const net::WaitResult& events, bool timedOut) override;
  void AfterPass() override;
  ReadOutcome ReadEvent();
  // The client as a direct receiver, or null (event thread only).
  DirectReceiver* DirectOf(UtilLockedObject* client);
  // What one read's result means for the pass; records its failure.
  ReadOutcome AfterRead(ssize_t got, int err);
  bool WriteEvent();
  void ConnectDone();
  bool ConnectEvent();
  bool CloseEvent();
  enum class Link : uint8_t { kIdle, kConnecting, kConnected, kFailed };
  // The one reset of the connection's flags, for a new connection (InitSocket)
  // or an accepted one (SetSocket); with the locks held.
  void ResetConnection(Link link) TUVO_REQUIRES(lock_);
  // `retry`: an attempt after a failure; an immediate failure is not
  // reported again.
  bool Connect(bool retry = false) TUVO_REQUIRES(lock_);
  // One send pass: the queued messages go out in order, each whole before
  // the next, until the queue is empty or the socket takes no more.
  void SendBuffer();
  // The steps of a pass, under the object lock.
  enum class HeadOutcome { kSent, kStopped };
  // Sending allowed now: enabled, a socket, connected (else its record).
  bool MaySend() TUVO_REQUIRES(lock_);
  // The first queued message, left queued; false when there is none.
  bool PeekHead(TuvoMessage& head, int32_t& lengthBefore) TUVO_REQUIRES(lock_);
  // Offers the head's bytes (or their rest after a short write) to the
  // socket; kSent when all of them went out.
  HeadOutcome WriteHead(TuvoMessage& head) TUVO_REQUIRES(lock_);
  // Takes the sent head off the queue; true when that gave a client that
  // was refused room the one send-ready notice it is owed.
  bool RetireHead(bool& drained) TUVO_REQUIRES(lock_);
  // Runs the CloseEvent on the event thread (a send failure on a client
  // thread must not close the descriptor under the event thread's poll).
  void RequestClose();
  void LogCloseReason(int err);
  void Disconnect();
  void DisconnectActive() TUVO_REQUIRES(lock_);
  // FIN first, then what already arrived is dropped: the peer reads an end
  // of stream, not a reset.
  void CloseInOrder(int32_t tag);
  void ApplyNames();
  void ApplyBufferSettings(int32_t tag, const char* receiveName, const char* sendName) TUVO_REQUIRES(lock_);
  // A socket whose connect failed cannot connect again: a fresh one, with
  // the client's options, replaces it (under the pass lock as well).
  bool FreshSocket(int32_t tag) TUVO_REQUIRES(lock_);
  // A refused client connection, tried again after an event wait.
  void Reconnect();
  void ErrorRecord(BaseLog& log, int err, int32_t tag);
  void NotifyClient(int32_t type, int32_t status);
  void ClearQueue();
  void Capture(TuvoMessage& message);
  // A counted handle on this transport (to hand itself to the manager).
  TuvoTransportSocket SelfHandle();

  // The event loop's pass lock (held for a whole pass, and by whoever
  // changes or closes the descriptor) is taken before lock_.
  BaseMutexHolder lock_{kLockWaitMs};  // the object lock: set-up, close and the send passes
  BaseLog log_{0, 0, kMakeOwning};
  BaseLog captureLog_{0, 0, kMakeOwning};
  BaseLog socketLog_{0, 0, kMakeOwning};

  int fd_ = -1;  // guarded by lock_ or the pass lock (both for a change)
  Mutex peerMutex_;
  std::string peerText_ TUVO_GUARDED_BY(peerMutex_);  // the accepted peer's address
  sockaddr_in peer_ TUVO_GUARDED_BY(lock_){};
  // Written under lock_ and the pass lock (set-up), read under either (the
  // event thread's reports).
  std::string host_ = "localhost";
  int32_t port_ = 1984;
  int32_t sessionNumber_ = -1;

  // Flags read by every thread, each written where noted.
  std::atomic<bool> exit_{false};           // Exit, CloseEvent, a sent type-5 message; InitSocket clears it
  // Where the connection stands: connecting from Connect until the outcome
  // (event thread), connected from the connect event or SetSocket until the
  // close, failed when refused (the socket is not watched any more).
  std::atomic<Link> link_{Link::kIdle};
  std::atomic<bool> sendEnable_{true};      // false while output waits for writability
  std::atomic<bool> receiveReady_{true};    // false after the client refused a read probe
  std::atomic<bool> sendReady_{true};       // false after a send probe found the queue full
  std::atomic<bool> closeRequested_{false}; // a send failed: close on the event thread
  std::atomic<bool> writeReadyPending_{false};  // one write-ready pass after connect or SetSocket
  std::atomic<bool> peerGone_{false};       // hang-up seen while reading was paused
  std::atomic<bool> abortive_{false};
  std::atomic<bool> accepted_{false};       // the server's side of the connection (SetSocket)
  // An orderly close is waiting (under lock_) for the peer's end: a Send
  // meanwhile is refused at once instead of waiting for the lock.
  std::atomic<bool> closingInOrder_{false};
  std::atomic<bool> handBack_{false};       // closed without a client: hand back after the pass
  std::atomic<UtilLockedObject*> client_{nullptr};
  std::atomic<int32_t> clientId_{0};
  std::atomic<uint64_t> clientSettings_{0};  // SetClient calls so far
  // The event thread's cast of its client to a direct receiver, kept until
  // another client is set (a cross cast a read cost as much as the read's
  // own bookkeeping).
  UtilLockedObject* castFor_ = nullptr;
  uint64_t castSettings_ = ~uint64_t{0};
  DirectReceiver* castDirect_ = nullptr;

  BaseLockedList<TuvoMessage> sendQueue_;  // own locks; lock A tags 18, 26, 31, 32
  std::atomic<int64_t> shortWrites_{0};
  std::atomic<int64_t> headSent_{0};       // bytes of the head message already sent; written under lock_
  int32_t sendCounter_ = 0;                // guarded by the queue's lock A
  int32_t lastSentNumber_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t failureCounter_ = 0;             // event thread only
  const TcpCarrierNames* names_;           // written by init and Personalise, before any connection
  int32_t waitMs_ = 2000;                  // written by init and Personalise only
  bool timeWaitDisabled_ TUVO_GUARDED_BY(lock_) = false;  // (read with the buffer settings)
  bool orderlyEnd_ TUVO_GUARDED_BY(lock_) = false;  // a last-message reply (type 5) went out

  int32_t timeoutMode_ = 3;                // written by init only

  BaseMemoryBlock terminator_{16, kMakeOwning};
  SendGather gather_;  // the head's buffers, under lock_; cleared after each write
  TuvoMessage probe_{0, 0, kMakeShared};
  TuvoMessage readChunk_{0, 0, kMakeShared};  // the event thread's, for a DirectReceiver client
  TuvoMessage sendReadyMessage_{0, 0, kMakeShared};
  SocketEventLoop loop_{*this, nullptr};  // last: its thread ends before the members go
};

}  // namespace tuvo
