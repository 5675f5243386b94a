#pragma once
// The TCP transport with SSP framing (transport slot 0). The server socket
// makes it for accepted connections when "TuvoServerSocket.transportSocketType"
// is 6 (argument 0) or 7 (argument 1); a client makes it when its own
// transport-type setting selects it.
//
// It is the framing transport's machinery under this transport's names and
// settings ("TuvoTransportSocketTcpSspWin.*", "sendBufferNum") with the
// TCP-SSP reading of the grammar: bytes 0x80-0xFF belong to words, a byte
// 0x03 drops the message in progress, a "/data/length" of 0 or less means no
// payload, a trailer is taken off only when it is exactly CR LF CR LF. A
// received header block, when asked for, is re-encoded rather than raw.
// Where it differs from the framing transport on the wire: nothing that it
// writes; stream data ("DATA" or type 7) waiting beyond sendBufferNum loses
// its oldest message instead of being thinned.
#include "framework/transport/framing/tuvo_transport_socket_ssp.h"

namespace tuvo {

class TuvoTransportSocketTcpSspWin : public TuvoTransportSocketSsp {
 public:
  explicit TuvoTransportSocketTcpSspWin(int32_t argument = 0);

  TuvoTransportSocket* NewInstance(int32_t argument) override;
  TuvoTransportSocket* Clone() override { return new TuvoTransportSocketTcpSspWin(); }

 private:
  static const Profile& TcpSspProfile();
};

}  // namespace tuvo
