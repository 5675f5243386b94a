#pragma once
// The TCP transport with SSP framing (transport slot 0). The server socket
// makes it for accepted connections when "TuvoServerSocket.transportSocketType"
// is 6 (argument 0) or 7 (argument 1); a client makes it when its own
// transport-type setting selects it.
//
// It is the framing transport's machinery under this transport's names and
// settings with the TCP-SSP reading of the grammar: bytes 0x80-0xFF belong
// to words, a byte 0x03 drops the message in progress, a "/data/length" of 0
// or less means no payload, a trailer is taken off only when it is exactly
// CR LF CR LF. A received header block, when asked for, is re-encoded rather
// than raw. Where it differs from the framing transport on the wire: nothing
// that it writes; stream data ("DATA" or type 7) waiting beyond
// sendBufferNum loses its oldest message instead of being thinned.
//
// Its settings ("TuvoTransportSocketTcpSspWin.<name>" unless noted):
//   parserThreadPriority 5, sendThreadPriority 4, eventThreadPriority 6
//     (1..6; step = value - 3, and 6 is refused: the thread stays normal);
//   useShare (-2..2, default the factory argument; 1: shared threads);
//   eventLoopTimeout 5000 ms (0..20000): the longest event wait; a client
//     whose connection was refused tries again after each;
//   timeoutEvent 3 (0..3): 1 and 3 read, 2 and 3 write on a wait time-out;
//     with 2 and 3, Send refuses stream data while the socket is congested
//     (DEBUG "Send lost ( send disable)"), every other command is queued;
//   "recvBufferNum" 10 (1..20): received blocks waiting before reading
//     stops (TCP then holds the peer back; nothing is dropped);
//   "sendBufferNum" 5 (1..20): stream data waiting before the oldest goes;
//   server/client Recv/Send BufferSize 65536 (0..262144, applied above 1024);
//   "disableTimeWait" 1 (0..1): a local close resets the connection (no
//     TIME_WAIT), except the orderly end after a last-message reply and
//     the close of an accepted connection by the server itself (its stop).
// The event thread is "socket.event", the parser and send threads
// "socket.parser"; every record is written under this transport's name.
#include "framework/transport/framing/tuvo_transport_socket_ssp.h"

namespace tuvo {

// The framing transport's profile with this transport's names and grammar.
const TuvoTransportSocketSsp::Profile& TcpSspProfile();

// Not a class of its own: a framing transport made with TcpSspProfile()
// (the transports it makes keep the profile).
using TuvoTransportSocketTcpSspWin = TuvoTransportSocketSsp;

}  // namespace tuvo
