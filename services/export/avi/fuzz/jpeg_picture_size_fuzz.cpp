// The picture-size walk over any bytes: a recorded picture is outside input.
#include <cstddef>
#include <cstdint>

#include "services/export/avi/jpeg_picture_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)tuvo::exportavi::JpegPictureSize(data, size);
  return 0;
}
