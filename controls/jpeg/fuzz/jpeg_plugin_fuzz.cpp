// Received pictures are outside bytes: the decoder plug-in must refuse what
// is broken without crashing, and never take pixel memory for an oversized
// header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/jpeg/jpeg_decoder_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tuvo::controls::CJpegDecoderPlugin plugin;
  static const bool loaded = plugin.Load().empty();
  if (!loaded) std::abort();
  QImage picture;
  plugin.Decode(data, size, picture);
  return 0;
}
