#pragma once
// The server session manager: one per process. It keeps the transports of
// accepted connections and the per-connection sessions by session number,
// ends what is handed back on its own thread, and checks one session per
// period for idleness. Reached through this singleton handle (slot 0).
#include <cstdint>
#include <string>

#include "framework/base/object/util_singleton_handle.h"
#include "framework/session/server/tuvo_server_session.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/transport/tuvo_transport_socket.h"

namespace tuvo {

class TuvoServerSessionManager : public UtilSingletonHandle<TuvoServerSessionManager> {
 public:
  explicit TuvoServerSessionManager(int32_t slot = 0) : UtilSingletonHandle(slot) {}

  // Exits every session and transport it holds; its threads keep running.
  virtual bool Stop() { return Bound() && impl_->Stop(); }
  // Whether a connection just accepted from `peer` (a numeric address)
  // may be kept, asked before anything is made for it or read from it. A
  // refusal is logged once per burst of that peer.
  virtual bool AdmitsPeer(const std::string& peer) { return Bound() && impl_->AdmitsPeer(peer); }
  // Keeps a shared handle on the transport of an accepted connection and
  // starts it.
  virtual bool AddTransportSocket(TuvoTransportSocket& socket) {
    return Bound() && impl_->AddTransportSocket(socket);
  }
  // A closed transport hands itself back; it is exited on the manager's thread.
  virtual bool DeleteTransportSocket(TuvoTransportSocket& socket) {
    return Bound() && impl_->DeleteTransportSocket(socket);
  }
  // The session with that number, bound to `socket` from now on; an empty
  // handle when there is none, or when it still serves another open
  // connection (a peer cannot take over someone else's session).
  virtual TuvoServerSession GetSession(int32_t number, TuvoTransportSocket& socket) {
    return Bound() ? impl_->GetSession(number, socket) : TuvoServerSession();
  }
  // A new per-connection session bound to `socket`; its number goes to
  // `number`. An empty handle when no session can be made.
  virtual TuvoServerSession NewSession(TuvoTransportSocket& socket, int32_t& number) {
    return Bound() ? impl_->NewSession(socket, number) : TuvoServerSession();
  }
  // The session leaves the table and is exited on the manager's thread.
  virtual bool DeleteSession(int32_t number) { return Bound() && impl_->DeleteSession(number); }
  // Takes and releases the manager's lock: -1 (0 when the lock times out).
  virtual int32_t Message(TuvoMessage& message) { return Bound() ? impl_->Message(message) : -1; }

 protected:
  explicit TuvoServerSessionManager(ImplementationRole role) : UtilSingletonHandle(role) {}

 private:
  // A handle made before the manager was registered binds on first use.
  bool Bound() {
    if (impl_ == nullptr) {
      if (auto* factory = UtilObjectFactory<TuvoServerSessionManager>::Instance()) impl_ = factory->Get(slot_);
    }
    return impl_ != nullptr;
  }
};

}  // namespace tuvo
