/*
 * Supplies what sets the TCP-SSP transport apart from the shared framing transport: one profile
 * joining the grammar dialect to a table of carrier names and settings. The table also carries
 * ReportError, so socket errors reported through it are logged, or dropped, by the rules here.
 */
#include "framework/transport/tcp_ssp/tuvo_transport_socket_tcp_ssp_win.h"

#include "platform/net/winsock_errors.h"

namespace tuvo {
namespace {

constexpr int32_t kCodeConnectionAborted = 10053;
constexpr int32_t kCodeConnectionReset = 10054;
constexpr int32_t kTagDisconnectActive = 13;

// Both code and tag must match for silence: 10054 with tag 13 returns early, while 10054 with
// another tag is logged at the table's level.
void ReportError(BaseLog& log, int32_t code, int32_t tag) {
  // The active close drains until the peer is gone; its reset is expected.
  if (code == kCodeConnectionReset && tag == kTagDisconnectActive) return;
  // An aborted connection is an error here, not the warning of the table.
  const int32_t level = code == kCodeConnectionAborted ? net::kErrorLevelError : net::WinsockErrorLevel(code);
  log.Write(level, tag, BaseString(""), BaseString(net::WinsockErrorText(code)), code);
}

constexpr TcpCarrierNames kCarrierNames{"TuvoTransportSocketTcpSspWin",
                                        "TuvoTransportSocketTcpSspWin",
                                        "socket.event",
                                        "TuvoTransportSocketTcpSspWin.eventThreadPriority",
                                        1,
                                        "TuvoTransportSocketTcpSspWin.eventLoopTimeout",
                                        5000,
                                        0,
                                        20000,
                                        "disableTimeWait",
                                        true,
                                        &ReportError};

}  // namespace

const TuvoTransportSocketSsp::Profile& TcpSspProfile() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; it points to kCarrierNames, which has static lifetime too.
  static const TuvoTransportSocketSsp::Profile profile{"TuvoTransportSocketTcpSspWin", &SspTcpSspDialect,
                                                       "socket.parser", "socket.parser", true, true,
                                                       &kCarrierNames};
  return profile;
}

}  // namespace tuvo
