#pragma once
// tuvo.demo's SSP service: the server socket on the port of the setting
// "Demo.sspPort" (default 6001; 0 lets the system choose), with the
// framework's default stack behind it (framing transport, server session
// manager, per-connection and service sessions). The real services take
// this over; until then the demo shows the stack end to end.
#include <cstdint>

#include "framework/base/base_log.h"
#include "framework/transport/socket/tuvo_server_socket.h"

namespace demo {

class DemoSspServer {
 public:
  static constexpr int32_t kDefaultPort = 6001;

  // Opens the port; false after a FATAL record when the port is refused
  // ("settingPort error": 1 … 1023) or cannot be opened.
  bool Start(tuvo::BaseLog& log);
  // Stops accepting and ends every connection and session.
  void Stop();

 private:
  tuvo::TuvoServerSocket socket_{0, 0, tuvo::kMakeOwning};
};

}  // namespace demo
