#pragma once
// A transport socket connects one framework object, its client, to one
// network peer and carries messages between them. Users hold it through this
// handle; the implementations come from the transport factory:
//   slot 0 TCP with built-in SSP framing, 1 UDP, 2 TCP byte transport,
//   3 SSP framing over an owned slot-2 transport; 4..7 empty.
//
// Upward calls reach the client through its Message (connection events,
// type 3; the type-5 message after it went out) and Recv (received messages,
// and the flow messages of types 8 and 10), on the transport's own threads.
#include <cstdint>
#include <string>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

struct TcpCarrierNames;

enum TransportSlot : int32_t {
  kTransportTcpSsp = 0,
  kTransportUdp = 1,
  kTransportTcp = 2,
  kTransportSsp = 3,
};
inline constexpr int32_t kTransportSlotCount = 8;

// A client that asked for its messages on the reading thread
// (SetClientOnReadingThread) gets them with one of these Recv arguments, and
// may answer kMessageHandOff on the reading thread: the transport then calls
// it again with the same message and kRecvHandedOff on its parse worker, and
// every message after it goes there too (with argument 0), in order. So a
// client can take its replies where they are read and still keep code it
// cannot vouch for (a user's handler) off that thread.
inline constexpr int32_t kRecvOnReadingThread = 1;
inline constexpr int32_t kRecvHandedOff = 2;
inline constexpr int32_t kMessageHandOff = 3;

// Status of a connection event (message type 3).
enum ConnectionStatus : int32_t { kConnectionClosed = 0, kConnectionOpened = 4 };

class TuvoTransportSocket : public UtilActiveHandle<TuvoTransportSocket> {
 public:
  TuvoTransportSocket() : UtilActiveHandle(0, 0, kMakeEmpty) {}
  // (creation argument, factory slot, mode); the argument becomes the new
  // transport's `init` argument (its default share mode for slots 0 and 3).
  TuvoTransportSocket(int32_t argument, int32_t slot, int32_t mode) : UtilActiveHandle(argument, slot, mode) {}
  TuvoTransportSocket(const TuvoTransportSocket&) = default;
  TuvoTransportSocket(const TuvoTransportSocket& other, int32_t copyMode) : UtilActiveHandle(other, copyMode) {}
  TuvoTransportSocket& operator=(const TuvoTransportSocket&) = default;

  // Message on a transport that does not provide it answers -1.
  int32_t Message(TuvoMessage& message, int32_t argument) override {
    if (impl_ != nullptr) return impl_->Message(message, argument);
    return -1;
  }
  // Recv through a handle is never forwarded: only a byte transport calls
  // Recv, directly on the implementation that it was named as its client.
  // An implementation that takes deliveries overrides this.
  int32_t Recv(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }

  virtual TuvoTransportSocket& Assign(const TuvoTransportSocket& other) {
    UtilHandle::operator=(other);
    return *this;
  }
  // The client (not owned) is called from the transport's threads.
  virtual bool SetClient(UtilLockedObject* client, int32_t argument) {
    TUVO_FORWARD(SetClient(client, argument), false);
  }
  // The client vouches that it never holds a lock its Recv takes while it
  // closes, exits or opens the socket (each of which waits for the reading
  // thread's pass): its received messages are then handed to it on that
  // thread as they are read, sparing a thread hand-off per message. Others
  // get them on the parse worker. false where the transport cannot.
  virtual bool SetClientOnReadingThread(bool on) { TUVO_FORWARD(SetClientOnReadingThread(on), false); }
  // A connection's end reaches the client after every message read before
  // it, and so after the client's call for each has returned. A client that
  // passes a handed-off message on to code it cannot vouch for (a user's
  // handler, which may wait for a lock that the one waiting for the close
  // holds) brackets that call with on and off: meanwhile the close need not
  // wait for the call, only for what is read and not yet handed over.
  virtual bool LetCloseOvertake(bool on) { TUVO_FORWARD(LetCloseOvertake(on), false); }
  // Prepares a connection to the peer; the session number (-1 none) travels
  // in the header of every message the framing transports send.
  virtual bool InitSocket(const BaseString& address, int32_t port, int32_t session) {
    TUVO_FORWARD(InitSocket(address, port, session), false);
  }
  virtual bool InitServer(int32_t port) { TUVO_FORWARD(InitServer(port), false); }
  virtual bool InitMulticast(const BaseString& group, int32_t port, const BaseString& second, int32_t first,
                             int32_t third) {
    TUVO_FORWARD(InitMulticast(group, port, second, first, third), false);
  }
  virtual bool CloseSocket() { TUVO_FORWARD(CloseSocket(), false); }
  // Begins connecting or receiving; the outcome arrives as a type-3 event.
  virtual bool Start() { TUVO_FORWARD(Start(), false); }
  // Drops what is queued for sending and what was received but not delivered.
  virtual bool ResetBuffer() { TUVO_FORWARD(ResetBuffer(), false); }
  // When on, each received message carries its header text as header block.
  virtual bool SetRequestHeaderData(bool on) { TUVO_FORWARD(SetRequestHeaderData(on), false); }
  virtual void SetRecvBufferSize(int32_t bytes) { TUVO_FORWARD_VOID(SetRecvBufferSize(bytes)); }
  // The numeric address of the connected peer ("127.0.0.1", "::1"); empty
  // when not connected or not known. Servers decide what a peer may do by it.
  virtual std::string GetPeerAddress() { TUVO_FORWARD(GetPeerAddress(), std::string()); }
  // Whether the peer has ended the connection (its close or reset is in
  // the kernel, read or not yet): a server that counts what connections
  // hold frees a leaver's share by it before refusing a newcomer. False
  // while connected or when not known.
  virtual bool PeerHasClosed() { TUVO_FORWARD(PeerHasClosed(), false); }

  // --- reachable only on an implementation (no forwarders) -----------------
  // Reads the settings and prepares the threads; run once by NewInstance.
  virtual bool init(int32_t /*argument*/) { return false; }  // NOLINT(readability-identifier-naming)
  // Adopts an accepted, connected socket (a file descriptor). Ownership of
  // the descriptor passes to the transport when it answers true.
  virtual bool SetSocket(int /*socket*/) { return false; }

  // --- a byte carrier as its framing transport drives it ----------------------
  // The next close resets the connection instead of closing it in order
  // (an idle connection that is killed, a peer that misbehaved).
  virtual void SetAbortiveClose() {}
  // Resets the connection now; the client gets the closed notice as for
  // any close.
  virtual void Abort() {}
  // Whether stream data is to be refused now instead of queued (the
  // carrier's socket takes no more bytes and its settings gate sending).
  virtual bool IsSendGated() const { return false; }
  // Takes its owner's names and settings; called right after it was made,
  // before any connection.
  virtual void Personalise(const TcpCarrierNames& /*names*/) {}

 protected:
  explicit TuvoTransportSocket(ImplementationRole) {}
};

// The end of a transport whose owner is ending: the client is detached
// first, so that nothing received reaches the owner any more, then the
// socket is closed and the transport's threads end. An empty handle is
// left as it is.
inline void EndDetached(TuvoTransportSocket& socket) {
  socket.SetClient(nullptr, 0);
  socket.CloseSocket();
  socket.Exit();
}

}  // namespace tuvo
