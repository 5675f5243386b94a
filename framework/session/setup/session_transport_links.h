#pragma once
// The session layer as the owner of the process's transports: accepted
// connections and ended ones go to the server session manager, a request's
// session comes from it, and shared steps run on the client session
// manager's share threads. The network setup hands this to every transport
// prototype it registers.
#include "framework/transport/transport_links.h"

namespace tuvo {

class SessionTransportLinks final : public TransportOwner, public ShareThreadPool {
 public:
  // The process's one instance (it holds no state of its own).
  static TransportLinks Links();

  bool Admits(const std::string& peer) override;
  bool AddTransport(TuvoTransportSocket& transport) override;
  void GiveBack(TuvoTransportSocket& transport, int32_t session) override;
  std::shared_ptr<TransportSession> FindSession(TuvoTransportSocket& transport, int32_t number) override;
  std::shared_ptr<TransportSession> NewSession(TuvoTransportSocket& transport, int32_t& number) override;

  int32_t GetThreadNum(int32_t kind) override;
  bool AddThreadTarget(int32_t step, UtilObject* target, int32_t thread) override;
  bool DeleteThreadTarget(UtilObject* target, int32_t thread) override;
};

}  // namespace tuvo
