// Multicast datagrams from anyone on the network, put together into
// pictures. Input: a family byte, then datagrams each preceded by a 16-bit
// big-endian length. Checks what the object relies on: a picture holds
// exactly its declared size, and at most 80 packets wait.
#include <cstddef>
#include <cstdint>

#include "services/device-family/objects/multicast_picture_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto family = (data[0] & 1) != 0 ? tuvo::MulticastFamily::kRtp : tuvo::MulticastFamily::kCameraBlock;
  tuvo::MulticastPictureAssembler assembler(family);
  size_t at = 1;
  while (at + 2 <= size) {
    const size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
    at += 2;
    const size_t take = length <= size - at ? length : size - at;
    assembler.BeginDrain();
    assembler.Add(data + at, take);
    at += take;
    const auto result = assembler.Assemble();
    if (result.kind == tuvo::MulticastPictureAssembler::Result::Kind::kPicture &&
        static_cast<int64_t>(result.picture.size()) != result.declared) {
      __builtin_trap();
    }
    if (assembler.Waiting() > tuvo::MulticastPictureAssembler::kMaxWaiting) __builtin_trap();
  }
  return 0;
}
