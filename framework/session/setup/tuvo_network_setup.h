#pragma once
// The setup of the network layer: the factories of the transports, the
// server socket, the server sessions and the two session managers, with the
// framework's implementations registered in them. Built after the session
// setup (messages) and ended before it; a program adds it as a layer.
//
// It also registers the event-log forwarding writer in log-writer slot 2.
//
// Server-session slots 2 to 4 (property, control, stream) are left for the
// service layer to register; slot 0 and 1 are filled here.
#include <memory>
#include <vector>

namespace tuvo {

class TuvoNetworkSetup {
 public:
  TuvoNetworkSetup();
  ~TuvoNetworkSetup();
  TuvoNetworkSetup(const TuvoNetworkSetup&) = delete;
  TuvoNetworkSetup& operator=(const TuvoNetworkSetup&) = delete;

 private:
  // Factories first, registrars after them: ended in reverse order.
  std::vector<std::shared_ptr<void>> parts_;
};

}  // namespace tuvo
