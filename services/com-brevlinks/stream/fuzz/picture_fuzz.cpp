// Camera datagrams, as a camera (or anything on its path) may send them, fed
// through the datagram reading, the codec's reply judgements and the picture
// assembly. Input: datagrams, each a 16-bit little-endian length and its bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "services/com-brevlinks/codec/com_brev_brevlinks_command.h"
#include "services/com-brevlinks/stream/camera_datagram.h"
#include "services/com-brevlinks/stream/picture_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tuvo::brevlinks;
  static tuvo::ComBrevBrevlinksCommand codec;
  PicturePages<std::vector<uint8_t>> pages;
  std::span<const uint8_t> rest(data, size);
  while (rest.size() >= 2) {
    const size_t length = std::min<size_t>(rest[0] | (rest[1] << 8), rest.size() - 2);
    const std::span<const uint8_t> datagram = rest.subspan(2, length);
    rest = rest.subspan(2 + length);
    for (int32_t type = 0; type <= 33; ++type) {
      codec.CheckReply(datagram, type);
      codec.GetParam(datagram, type, type % 16);
      if (type != 6 && type != 7 && type != 8 && type != 9 && type != 21) codec.GetStatus(datagram, type);
    }
    const CameraDatagram d = ReadCameraDatagram(datagram);
    if (d.kind == DatagramKind::kHeader || d.kind == DatagramKind::kBlock) {
      // The window must lie inside the datagram.
      if (d.payload.offset + d.payload.length > datagram.size()) __builtin_trap();
      std::vector<uint8_t> bytes(datagram.begin() + static_cast<std::ptrdiff_t>(d.payload.offset),
                                 datagram.begin() + static_cast<std::ptrdiff_t>(d.payload.offset + d.payload.length));
      if (d.kind == DatagramKind::kHeader) {
        pages.Clear();
        pages.StoreHeader(std::move(bytes), static_cast<int64_t>(d.payload.length));
      } else if (pages.AddBlock(d.page, d.pages, std::move(bytes), static_cast<int64_t>(d.payload.length)) ==
                 PicturePages<std::vector<uint8_t>>::Added::kComplete) {
        std::string error;
        if (const auto blocks = pages.Assemble(error)) {
          size_t total = 0;
          for (const auto& b : *blocks) total += b.size();
          if (static_cast<int64_t>(total) != pages.total()) __builtin_trap();
        }
        pages.Clear();
      }
    }
  }
  return 0;
}
