#pragma once
// What the camera session makes of one received datagram: an acknowledgement
// (with the camera's status word), a picture header or a picture data block
// (with its page numbers and the window of its bytes), or garbage. A length
// field that claims more bytes than arrived makes garbage.
#include <cstdint>
#include <span>

#include "services/com-brevlinks/codec/brevlinks_datagram.h"

namespace tuvo::brevlinks {

enum class DatagramKind { kGarbage, kAck, kHeader, kBlock, kOther };

struct CameraDatagram {
  DatagramKind kind = DatagramKind::kGarbage;
  uint16_t sequence = 0;
  uint16_t status = 0;  // acknowledgement: word 3
  int32_t page = 0;     // data block: word 8
  int32_t pages = 0;    // data block: word 9 (Z)
  Payload payload{0, 0};
};

CameraDatagram ReadCameraDatagram(std::span<const uint8_t> datagram);

}  // namespace tuvo::brevlinks
