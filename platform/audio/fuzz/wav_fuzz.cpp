// WAV files come from wherever an operator points the sound settings:
// arbitrary bytes must be refused or give frames that lie inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/audio/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  std::string error;
  const auto sound = tuvo::ParseWav(bytes, error);
  if (sound) {
    const bool inside = sound->frames.data() >= data && sound->frames.data() + sound->frames.size() <= data + size;
    const bool whole = sound->frames.size() % static_cast<size_t>(sound->format.FrameBytes()) == 0;
    if (!inside || !whole) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
