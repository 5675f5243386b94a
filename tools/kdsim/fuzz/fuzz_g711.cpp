// Bytes arriving on the audio input port.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "g711.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kdsim::AudioPacketReader reader;
  std::size_t audio = 0;
  for (std::size_t off = 0; off < size; off += 333) {
    const std::size_t n = size - off < 333 ? size - off : 333;
    reader.Feed(std::span(data + off, n), [&](std::uint32_t, std::span<const std::uint8_t> a) { audio += a.size(); });
  }
  // The replay ignores the return value: a wrong packet size must abort.
  if (audio % kdsim::kAudioBytes != 0) std::abort();
  return 0;
}
