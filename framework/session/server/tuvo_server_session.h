#pragma once
// The server-session contract. One per-connection session (slot 0) owns four
// inner sessions, one per kind of interface; all five implement this
// contract and are used through this handle.
//
// Server-session factory slots (capacity 8):
//   0 per-connection session (routes by "/interface"), 1 "service",
//   2 "property", 3 "control.", 4 "stream.".
//
// Recv(message) answers 1 when the message now holds the reply that the
// transport sends back, -1 the same for an error reply, 2 (or 0) when
// nothing is to be sent. A connection event (type 3, status 0 closed)
// reaches Recv as well; sessions release their transport on it.
#include <cstdint>

#include "framework/base/object/util_handle.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/transport/tuvo_transport_socket.h"

namespace tuvo {

enum ServerSessionSlot : int32_t {
  kServerSessionCommon = 0,
  kServerSessionService = 1,
  kServerSessionProperty = 2,
  kServerSessionControl = 3,
  kServerSessionStream = 4,
};
inline constexpr int32_t kServerSessionSlotCount = 8;

class TuvoServerSession : public UtilHandle<TuvoServerSession, UtilLockedObject> {
 public:
  TuvoServerSession() : UtilHandle(0, 0, kMakeEmpty) {}
  // (creation argument, factory slot, mode): mode 0 an empty handle, 3 a new
  // shared implementation, any other a new owned one.
  TuvoServerSession(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  TuvoServerSession(const TuvoServerSession&) = default;
  TuvoServerSession(const TuvoServerSession& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  TuvoServerSession& operator=(const TuvoServerSession&) = default;

  // The generic two-argument operations are not used by server sessions.
  int32_t Message(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }
  int32_t Recv(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }

  // Sends a message to the client on this session's connection.
  bool Send(TuvoMessage& message) override { TUVO_FORWARD(Send(message), false); }
  // An internal message from the framework: type 12 is the manager's idle
  // check (-1: the session found itself idle and asked its connection to
  // close).
  virtual int32_t Message(TuvoMessage& message) { TUVO_FORWARD(Message(message), -1); }
  // Binds the session to a number and a connection.
  virtual bool SetSocket(int32_t number, TuvoTransportSocket& socket) {
    TUVO_FORWARD(SetSocket(number, socket), false);
  }
  // One request or one connection event.
  virtual int32_t Recv(TuvoMessage& message) { TUVO_FORWARD(Recv(message), -1); }
  // end, then init(argument); reachable on every handle.
  virtual bool Reinit(int32_t argument) { TUVO_FORWARD(Reinit(argument), false); }

 protected:
  explicit TuvoServerSession(ImplementationRole) {}
};

}  // namespace tuvo
