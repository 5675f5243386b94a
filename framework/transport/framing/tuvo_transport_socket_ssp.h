#pragma once
// The SSP framing transport (transport slot 3): SSP messages over an owned
// TCP byte transport (slot 2). The default transport of accepted
// connections.
//
// Four queues and two kinds of worker:
//   - received byte blocks wait in the receive list until the parse step
//     feeds them to the SSP reader (framing dialect); more than 4 waiting
//     blocks make the byte transport stop reading (TCP then holds the peer
//     back), 3 or fewer let it read again;
//   - outgoing messages wait in the control queue, or (type 7) in the
//     stream-data queue; the send steps hand them down while the byte
//     transport has room. Stream data is thinned when 9 or more wait
//     (the first, third, fifth and seventh go); a control queue that passes
//     128 means the peer is dead: the connection is closed.
// The send step runs on the thread that queued the message (one such pass
// per connection at a time); after the socket was full, and for the parse
// step, the transport's own threads or shared threads of the client session
// manager take over, as the share mode says.
//
// On an accepted connection there is no client: the first request finds
// (by its session number) or creates the server session, every request is
// handed to it, and its answer goes back. Its blocks are parsed and served
// on the byte transport's event thread as they are read, whenever no block
// waits before them and no parse pass runs elsewhere; only the rest takes
// the receive list and the parse step. When the connection ends the
// transport hands its session and itself back to the server session manager.
//
// A client's connection is served the same way once its client asked for it
// (SetClientOnReadingThread); a message the client hands off there, and every
// one after it, waits in the hand-off list for the parse step.
//
// The end of a connection reaches the one who serves it after every message
// read before it: a client's close event waits (pendingClose_) while a
// hand-off, a listed block or a parse pass is ahead of it, and the parse step
// delivers it once they are through; an accepted connection's listed
// requests are served before its session is handed back.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "framework/base/lock/base_locked_list.h"
#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/base/log/util_time_statistics.h"
#include "framework/transport/ssp/ssp_dialect.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "framework/transport/ssp/ssp_writer.h"
#include "framework/transport/tcp/tuvo_transport_socket_tcp_win.h"
#include "framework/transport/direct_receiver.h"
#include "framework/transport/reused_message.h"
#include "framework/transport/transport_links.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

// Where a transport runs its steps, by share mode ("useShare" 0..4). A
// send step runs on the thread that queues a message; the send worker only
// resumes sending after the socket was full.
struct ShareModeRow {
  bool sharedParse;  // parsing on a shared receive thread (else the own parser thread)
  bool sharedSend;   // resuming on a shared send thread (else the own send thread)
};
inline constexpr ShareModeRow kShareModes[] = {
    {false, false},  // 0: own parser and send threads
    {true, true},    // 1: everything shared
    {true, false},   // 2: shared parsing, own sending
    {false, true},   // 3: own parsing, shared sending
    {false, false},  // 4: own parsing; resumed sends of both queues on the own thread
};

class TuvoTransportSocketSsp final : public TuvoTransportSocket,
                                     public TransportLinked,
                                     public DirectReceiver,
                                     private SspReaderSink {
 public:
  static constexpr int32_t kLockWaitMs = 3000;
  static constexpr int32_t kMaxQueued = 128;
  static constexpr int32_t kThinAt = 9;
  static constexpr int32_t kStopReadingAbove = 4;
  static constexpr int32_t kResumeReadingAt = 3;
  // Blocks one parse pass feeds before it lets other work run.
  static constexpr int32_t kBlocksPerPass = 9;
  // Largest payload an accepted connection may send before its first
  // START is answered OK: the requests before it carry none.
  static constexpr int32_t kPayloadBeforeStart = 65536;
  // Free bytes before each payload while the header is kept: more than a
  // stream message's header takes, re-encoded.
  static constexpr int32_t kKeptHeaderRoom = 512;

  enum Step : int32_t { kStepParse = 1, kStepSend = 2 };

  // What sets the TCP-SSP transport (slot 0) apart from this one: its
  // names, its reading of the grammar, its settings and the header block it
  // hands up. The bytes both write are the same.
  struct Profile {
    const char* name;             // logger and settings prefix
    SspDialect (*dialect)();
    const char* parserThreadName;
    const char* sendThreadName;
    // Settings "useShare" -2..2 (1: shared threads, else own ones),
    // "sendBufferNum" and "recvBufferNum": stream data ("DATA" or type 7)
    // is bounded by the first (oldest dropped) instead of being thinned,
    // and reading stops above the second instead of above 4 blocks.
    bool tcpSspSettings;
    // A received message's header block is re-encoded (prefix with the
    // session number and command line) instead of kept as received.
    bool encodedHeader;
    // The byte carrier's names and settings; nullptr: its own.
    const TcpCarrierNames* carrier;
  };
  static const Profile& FramingProfile();

  // A framing transport (slot 3) of the profile; the transports it makes
  // have the same.
  explicit TuvoTransportSocketSsp(int32_t argument = 0, const Profile& profile = FramingProfile());
  ~TuvoTransportSocketSsp() override;
  TuvoTransportSocketSsp(const TuvoTransportSocketSsp&) = delete;
  TuvoTransportSocketSsp& operator=(const TuvoTransportSocketSsp&) = delete;

  TuvoTransportSocket* NewInstance(int32_t argument) override;
  TuvoTransportSocket* Clone() override { return new TuvoTransportSocketSsp(0, profile_); }

  bool init(int32_t argument) override;
  bool ThreadCall(int32_t step) override;
  bool Exit() override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool Send(TuvoMessage& message) override;
  bool SetClient(UtilLockedObject* client, int32_t argument) override;
  bool SetClientOnReadingThread(bool on) override;
  bool LetCloseOvertake(bool on) override;
  bool InitSocket(const BaseString& address, int32_t port, int32_t session) override;
  bool CloseSocket() override;
  bool Start() override;
  bool ResetBuffer() override;
  bool SetRequestHeaderData(bool on) override;
  bool SetSocket(int socket) override;
  std::string GetPeerAddress() override { return inner_.GetPeerAddress(); }
  bool PeerHasClosed() override { return inner_.PeerHasClosed(); }

  int32_t GetShareMode() const { return shareMode_; }
  const ShareModeRow& ShareRow() const { return kShareModes[shareMode_]; }
  int32_t GetStreamDataBound() const { return dataBound_; }
  int32_t GetSessionNumber() const { return sessionNumber_; }
  // For tests: the byte carrier.
  TuvoTransportSocket& GetCarrier() { return inner_; }
  // Opens the parse step without a connection, and parse steps then run
  // only when called: the fuzz target and tests hand byte blocks to Recv
  // and run ThreadCall(kStepParse) themselves.
  void OpenForFeeding() {
    open_ = true;
    feeding_ = true;
  }

  // Reports a socket error by its Winsock code on this transport's logger
  // the way the profile's carrier does (nothing without one).
  void GetErrorText(int32_t code, int32_t tag);

 private:
  // Ends every thread that calls into this object: its own workers, its
  // shared-thread targets and the carrier's event thread.
  void EndThreads();
  // `handBack` is set when the connection ended: the caller then hands
  // the session and the transport back, after every scope of the pass.
  bool ParseStep(bool& handBack);
  // The hand-offs and listed blocks of one pass, in order.
  enum class Listed { kDone, kMore, kFailed };
  Listed ParseListed() TUVO_REQUIRES(lock_);
  bool SendStep();
  // The parse pass of one block on the byte transport's event thread, when
  // it can neither reorder nor race (see the definition); false leaves the
  // block to the receive list and the parse worker.
  // `givenUp`: the byte transport keeps no hold on the block (a payload
  // may keep it).
  bool ParseOnReadingThread(BaseMemoryBlock& block, bool givenUp);
  // Whether the reading thread may feed the reader: before the object lock
  // is tried, and with it held.
  bool ReadingThreadMayTry() const;
  bool ReadingThreadMayParse() TUVO_REQUIRES(lock_);
  // DirectReceiver: the rest of a large payload, read into its block.
  bool ReceiveDirect(const Read& read) override;
  // DirectReceiver: a block that holds the next message, if it is like the
  // last large one, with the headroom in front where the kept header goes.
  ReadBlock NextReadBlock() override;
  // A payload's rest below this is read with what follows it, in one read.
  static constexpr size_t kDirectReadFrom = 16384;
  // With the object lock held (a parse pass).
  void PrepareReader();
  void FeedReader(BaseMemoryBlock& block, bool givenUp = false);
  // Runs the send step on the calling thread unless another thread runs
  // it for this connection now; that one then makes one more pass, so a
  // queued message never waits for a worker's hand-off.
  void SendNow();
  // Stream data with nothing waiting before it, while no send pass runs and
  // the byte transport takes more: sent on the caller's thread in a pass of
  // its own, without going through the queue. False: queue it.
  bool SendAtOnce(TuvoMessage& message);
  bool QueueEmpty(BaseLockedList<TuvoMessage>& queue);
  // One queue: false when the byte transport is busy or the queue failed.
  // At most `limit` messages (-1: until the queue is empty).
  bool SendQueue(BaseLockedList<TuvoMessage>& queue, bool data, int32_t limit, bool& empty);
  void SendOne(TuvoMessage& queued);
  // The reader calls it from the parse pass, which holds lock_.
  bool OnMessage(SspReceived& received) override TUVO_REQUIRES(lock_);
  // A fatal read error (a payload over the bounds) ends the connection.
  void OnError(const SspReadError& error) override;
  void CompletePacket(SspReceived& received) TUVO_REQUIRES(lock_);
  // A client connection's message: to the client, or to the hand-off list.
  void CompleteForClient(UtilLockedObject& client, TuvoMessage& message) TUVO_REQUIRES(lock_);
  // The parse step's first part: the client's handed-off messages, in order;
  // false when exit or a close came meanwhile.
  bool DeliverHandedOff() TUVO_REQUIRES(lock_);
  // A client's close event, on the byte transport's thread: to the client
  // now when nothing read before it waits, else kept for the parse step.
  void CloseForClient(UtilLockedObject& client, TuvoMessage& close);
  // A pass on another thread is inside a hand-off call the client let the
  // close overtake, and nothing is listed behind it.
  bool OvertakesHandOff();
  // Whether the parse step runs when it is requested (not after Exit, nor
  // on shared threads without the pool).
  bool ParseCanRun() const;
  // With nothing read before it left: the kept close to the client.
  void DeliverPendingClose() TUVO_REQUIRES(lock_);
  bool ClosePending();
  bool NothingListed() TUVO_REQUIRES(lock_);
  void Teardown();
  void RequestParse();
  void RequestSend();
  void ReleaseWorkers(bool exitOwn);
  // The pool's shared threads of the kinds, for the share mode's steps.
  void TakeShareThreads(int32_t recvKind, int32_t sendKind);
  void AddShareTarget(int32_t step, int32_t thread);
  // A dead peer: ERROR record, and the connection is reset.
  void Abort() override;
  void SetAbortiveClose() override;
  void Capture(TuvoMessage& message, int32_t tag);
  void Clear(BaseLockedList<TuvoMessage>& list);
  TuvoTransportSocket SelfHandle();
  bool IsStreamData(TuvoMessage& message);
  bool CheckHeader(TuvoMessage& message);

  const Profile& profile_;
  int32_t dataBound_ = kMaxQueued;  // written by init only
  int32_t thinAt_ = kThinAt;        // written by init only
  int32_t stopReadingAbove_ = kStopReadingAbove;  // written by init only
  int32_t resumeReadingAt_ = kResumeReadingAt;    // written by init only

  BaseMutexHolder lock_{kLockWaitMs};  // the object lock: parse pass, InitSocket, SetSocket, end
  BaseLog log_{0, 0, kMakeOwning};
  BaseLog captureLog_{0, 0, kMakeOwning};
  TuvoTransportSocket inner_;  // the byte carrier; set by init, released by the destructor
  // The carrier whose congestion refuses stream data (TCP-SSP only); written
  // by init only, kept alive by inner_.
  TuvoTransportSocket* gatedCarrier_ = nullptr;

  std::atomic<bool> exit_{false};
  std::atomic<bool> closed_{false};   // the connection ended (no client): teardown pending
  std::atomic<bool> open_{false};     // InitSocket/SetSocket until CloseSocket
  std::atomic<bool> reading_{true};   // false after this transport refused a read probe
  std::atomic<bool> requestHeader_{false};
  // Bytes of the last message whose payload was large enough to be read
  // straight (0: none yet); read by the reading thread between its reads.
  std::atomic<int32_t> lastLargeMessage_{0};
  std::atomic<bool> feeding_{false};  // set once by OpenForFeeding

  BaseLockedList<BaseMemoryBlock> recvBuffer_;  // own locks (lock A tags 20, 24, 32)
  BaseLockedList<TuvoMessage> sendBuffer_;      // control queue; own locks (18, 25, 26, 32)
  BaseLockedList<TuvoMessage> sendDataBuffer_;  // stream-data queue; own locks (18, 25, 26, 32)

  std::unique_ptr<SspReader> reader_;  // parse pass only (under lock_)
  std::unique_ptr<SspWriter> writer_;  // stateless; any thread
  TuvoMessage probe_{0, 0, kMakeShared};
  TuvoMessage ready_{0, 0, kMakeShared};
  BaseMemoryBlock trailer_{16, kMakeOwning};
  // Diagnostics (they measure only while their logger is at DEBUG), named by
  // init under the TCP-SSP names: send requests, messages handed to the
  // socket layer, and the decoding time from a message's first bytes to its
  // delivery. Each has its own lock.
  UtilTimeStatistics sendInStatistics_{0, 0, kMakeOwning};
  UtilTimeStatistics sendOutStatistics_{0, 0, kMakeOwning};
  UtilTimeStatistics decodeStatistics_{0, 0, kMakeOwning};

  // Set by the parse pass, released by Exit.
  std::shared_ptr<TransportSession> session_ TUVO_GUARDED_BY(lock_);
  // The client's address on an accepted connection (empty on a client's
  // own connection); written by SetSocket before the connection's threads run.
  std::string peer_;
  // An ERROR about one bad request: once per burst of the client.
  void RequestFailed(int32_t tag, const char* message, std::optional<int32_t> number = std::nullopt);
  std::atomic<int32_t> sessionNumber_{-1};  // written in the parse pass and InitSocket; read by the send steps
  std::atomic<UtilLockedObject*> client_{nullptr};
  std::atomic<int32_t> clientArgument_{0};
  // The client takes its messages on the reading thread (see SetClientOnReadingThread).
  std::atomic<bool> clientOnReadingThread_{false};
  // Set while a block is fed on the reading thread.
  bool readingPass_ TUVO_GUARDED_BY(lock_) = false;
  // What the client handed off on the reading thread and what followed it,
  // each with the argument of its Recv on the parse step.
  struct HandedOff {
    TuvoMessage message;
    int32_t argument;
  };
  std::deque<HandedOff> handedOff_ TUVO_GUARDED_BY(lock_);
  // The client's close event while messages read before it were still on
  // their way; delivered by the parse step after them (or by the next
  // InitSocket, before the new connection's events).
  Mutex closeMutex_;
  TuvoMessage pendingClose_ TUVO_GUARDED_BY(closeMutex_);
  // The size of handedOff_, for a look without the object lock.
  std::atomic<size_t> handedOffCount_{0};
  // A pass is in the client's Recv for a handed-off message, and the client
  // has let the close overtake what it does there (LetCloseOvertake).
  std::atomic<bool> inHandOffCall_{false};
  std::atomic<int32_t> overtakable_{0};
  // An accepted connection's last reply (type 5) went out: what was read
  // after it is for nobody.
  std::atomic<bool> lastReplySent_{false};

  int32_t shareMode_ = 0;        // written by init only
  std::atomic<int32_t> sharedRecv_{0};
  std::atomic<int32_t> sharedSend_{0};
  // One send step at a time per connection (the pass); a thread that finds
  // it taken leaves its message to the holder through sendWanted_.
  std::atomic<bool> sending_{false};
  std::atomic<bool> sendWanted_{false};
  // While a START is being answered, stream data waits in its queue: an
  // object may push its first picture before the answer is queued.
  std::atomic<bool> answeringStart_{false};
  // "SSP/1.0/<session> " as last written; only in the pass.
  BaseMemoryBlock prefix_;
  int32_t prefixSession_ = 0;
  // The blocks of the last message handed to the byte transport, filled
  // again once that transport is done with them; only in the pass.
  ReusedMessage wire_;
  OwnedWorkerThread sendThread_{this, nullptr};
  OwnedWorkerThread parserThread_{this, nullptr};
};

}  // namespace tuvo
