// Audio packets are outside bytes: any payload and stamp, in any order, must
// be queued, dropped or ignored without harm, and what plays stays in the
// buffer. Input: one byte of stamp length, the stamp, then the payload;
// repeated.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "controls/g711/g711_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto output = std::make_shared<tuvo::VirtualAudioOutput>();
  static tuvo::controls::CG711Player player(output);
  static const bool made = player.CreateBuffer();
  if (!made) return 0;
  size_t at = 0;
  while (at < size) {
    const size_t stampLength = data[at++] % 16;
    if (stampLength > size - at) break;
    const std::string stamp(reinterpret_cast<const char*>(data + at), stampLength);
    at += stampLength;
    const size_t payloadLength = size - at >= 512 && (stampLength & 1) != 0 ? 512 : (size - at) % 600;
    player.Receive({data + at, payloadLength}, stampLength == 0 ? nullptr : &stamp);
    at += payloadLength;
    output->Advance(64);
  }
  return 0;
}
