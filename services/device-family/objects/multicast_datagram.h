#pragma once
// The datagrams a camera multicasts its pictures in: RTP packets, or the
// camera-block packets of the older camera family. Both carry a 16-bit
// sequence key and mark a picture's last packet; a picture's first packet
// starts with the JPEG start-of-image and the first application marker and
// declares the picture's size as text ("size = 4000"). Nothing here trusts
// the bytes: every offset is checked against the datagram's length.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tuvo {

enum class MulticastFamily : int32_t { kCameraBlock = 0, kRtp = 1 };

struct MulticastPacket {
  uint16_t key = 0;
  bool last = false;
  size_t dataOffset = 0;  // the payload after the header (and before any padding)
  size_t dataLength = 0;
};

// The packet's key, mark and payload; nothing for a datagram too short for
// its header or with a header that points past its end.
std::optional<MulticastPacket> ParseMulticastDatagram(MulticastFamily family, const uint8_t* bytes, size_t length);

// Whether a payload begins a picture (FF D8 FF E0).
bool StartsPicture(const uint8_t* data, size_t length);

// The size a first packet declares after "size = "; -1 without that text.
// The camera-block family reads at most ten characters of the number.
int32_t DeclaredPictureSize(MulticastFamily family, const uint8_t* data, size_t length);

}  // namespace tuvo
