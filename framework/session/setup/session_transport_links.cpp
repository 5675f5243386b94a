/*
 * Passes each call of a transport on to one of two managers: admission, sessions and giving back
 * go to the server session manager, shared steps to the client session manager. Sessions cross
 * over as shared pointers to a small wrapper around the session handle.
 */
#include "framework/session/setup/session_transport_links.h"

#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/session/server/tuvo_server_session_manager.h"

namespace tuvo {
namespace {

// A server session as the transport sees it; the handle keeps it alive.
class HeldSession final : public TransportSession {
 public:
  explicit HeldSession(const TuvoServerSession& session) { session_.Share(session); }
  int32_t Recv(TuvoMessage& message) override { return session_.Recv(message); }

 private:
  TuvoServerSession session_;
};

std::shared_ptr<TransportSession> Held(const TuvoServerSession& session) {
  // A handle without an implementation becomes a null pointer, so a caller can test the result
  // directly and never gets a wrapper around nothing.
  if (!session.HasImplementation()) return nullptr;
  return std::make_shared<HeldSession>(session);
}

}  // namespace

TransportLinks SessionTransportLinks::Links() {
  // C++ initialises this once even when threads race to the first call; both links point at the
  // same object, seen through its two base classes.
  static SessionTransportLinks links;
  return TransportLinks{&links, &links};
}

bool SessionTransportLinks::Admits(const std::string& peer) { return TuvoServerSessionManager(0).AdmitsPeer(peer); }

bool SessionTransportLinks::AddTransport(TuvoTransportSocket& transport) {
  return TuvoServerSessionManager(0).AddTransportSocket(transport);
}

void SessionTransportLinks::GiveBack(TuvoTransportSocket& transport, int32_t session) {
  TuvoServerSessionManager manager(0);
  // With -1 there is no session to return, and only the transport itself goes back.
  if (session != -1) manager.DeleteSession(session);
  manager.DeleteTransportSocket(transport);
}

std::shared_ptr<TransportSession> SessionTransportLinks::FindSession(TuvoTransportSocket& transport, int32_t number) {
  return Held(TuvoServerSessionManager(0).GetSession(number, transport));
}

std::shared_ptr<TransportSession> SessionTransportLinks::NewSession(TuvoTransportSocket& transport, int32_t& number) {
  return Held(TuvoServerSessionManager(0).NewSession(transport, number));
}

int32_t SessionTransportLinks::GetThreadNum(int32_t kind) { return TuvoClientSessionManager(0).GetThreadNum(kind); }

bool SessionTransportLinks::AddThreadTarget(int32_t step, UtilObject* target, int32_t thread) {
  return TuvoClientSessionManager(0).AddThreadTarget(step, target, thread);
}

// No step is named here: the target's pointer and the thread alone say what is removed.
bool SessionTransportLinks::DeleteThreadTarget(UtilObject* target, int32_t thread) {
  return TuvoClientSessionManager(0).DeleteThreadTarget(target, thread);
}

}  // namespace tuvo
