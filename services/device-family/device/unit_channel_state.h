#pragma once
// The states the unit record keeps for a unit's reservable channels: the
// audio-to-device channel and the serial ports go through the same steps
// (reserve, connect, release). In a namespace of their own, so that a file
// may keep its own names for them.
#include <cstdint>

namespace tuvo::unit_channel {

enum ChannelState : int32_t {
  kNeverSet = 0,
  kRefusedLogin = 1,     // the reservation needed a login the device refused
  kNotReserved = 2,
  kReserveSent = 3,
  kRefused = 4,          // "403 Forbidden"
  kReleaseSent = 5,
  kReserved = 6,         // the device accepts a connection from us
  kConnecting = 7,
  kLost = 8,             // the connection failed or was lost
  kConnected = 9,        // data may be sent
  kDisconnectWanted = 13,
  kReleaseRefused = 14,
  kFree = 15,            // start state and after an orderly disconnect
};

}  // namespace tuvo::unit_channel
