#pragma once
// The listening server socket of a service: opens the service's TCP port,
// accepts on its own thread and gives each accepted connection to a new
// transport, which the server session manager takes over. Slot 0 of the
// server-socket factory (capacity 4) holds the one implementation.
#include <cstdint>

#include "framework/base/object/util_handle.h"

namespace tuvo {

inline constexpr int32_t kServerSocketSlotCount = 4;

class TuvoServerSocket : public UtilActiveHandle<TuvoServerSocket> {
 public:
  TuvoServerSocket() : UtilActiveHandle(0, 0, kMakeEmpty) {}
  TuvoServerSocket(int32_t argument, int32_t slot, int32_t mode) : UtilActiveHandle(argument, slot, mode) {}
  TuvoServerSocket(const TuvoServerSocket&) = default;
  TuvoServerSocket& operator=(const TuvoServerSocket&) = default;

  // Nothing is forwarded: a server socket takes no messages.
  int32_t Message(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }
  int32_t Recv(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }
  bool Send(TuvoMessage& /*message*/) override { return false; }

  virtual TuvoServerSocket& Assign(const TuvoServerSocket& other) {
    UtilHandle::operator=(other);
    return *this;
  }
  // Opens the port on every local address and starts accepting.
  virtual bool Start(int32_t port) { TUVO_FORWARD(Start(port), false); }
  // Stops accepting and closes the listening socket; accepted connections
  // live on in the server session manager.
  virtual bool Stop() { TUVO_FORWARD(Stop(), false); }
  // The port the socket listens on (the one the system chose for port 0);
  // 0 when not listening.
  virtual int32_t GetPort() { TUVO_FORWARD(GetPort(), 0); }

 protected:
  explicit TuvoServerSocket(ImplementationRole) {}
};

}  // namespace tuvo
