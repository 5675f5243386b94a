#include "framework/transport/tcp_ssp/tuvo_transport_socket_tcp_ssp_win.h"

namespace tuvo {

const TuvoTransportSocketSsp::Profile& TuvoTransportSocketTcpSspWin::TcpSspProfile() {
  static const Profile profile{"TuvoTransportSocketTcpSspWin", &SspTcpSspDialect, "socket.parser", "socket.parser",
                               true, true};
  return profile;
}

TuvoTransportSocketTcpSspWin::TuvoTransportSocketTcpSspWin(int32_t argument)
    : TuvoTransportSocketSsp(argument, TcpSspProfile()) {}

TuvoTransportSocket* TuvoTransportSocketTcpSspWin::NewInstance(int32_t argument) {
  auto* made = new TuvoTransportSocketTcpSspWin(argument);
  made->init(argument);
  return made;
}

}  // namespace tuvo
