#pragma once
// The calls of the JPEG decoder plug-in "IFJPEGX.SPI", a shared library that
// the view control loads by name. Only GetPicture is called; the other three
// must be there for the library to count as a decoder.
//
// GetPicture hands back two blocks the caller owns and frees with free(): a
// bitmap-information header (40 bytes, height positive: rows bottom-up) and
// the pixel rows, 24 bits (blue, green, red) each padded to 4 bytes.
#include <cstdint>

namespace tuvo::controls {

// The 40-byte bitmap-information header.
#pragma pack(push, 1)
struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // positive: the first row is the bottom one
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

// Bytes of one 24-bit row of `width` pixels (rounded up to 4).
constexpr int64_t DibRowBytes(int64_t width) { return (width * 3 + 3) / 4 * 4; }

// The input of GetPicture is in memory (not a file name).
constexpr uint32_t kPluginInputInMemory = 1;

// The largest picture the plug-in decodes: its header is read first and a
// picture beyond these is refused before any pixel memory is taken.
constexpr int32_t kPluginMaxSide = 16384;
constexpr int64_t kPluginMaxPixels = 64LL * 1024 * 1024;

using PluginProgress = int (*)(int done, int total, intptr_t userData);

extern "C" {
using GetPluginInfoFn = int (*)(int infoNumber, char* buffer, int bufferLength);
using GetPictureInfoFn = int (*)(const char* buffer, intptr_t length, uint32_t flags, BitmapInfoHeader* info);
using IsSupportedFn = int (*)(const char* fileName, const void* head);
using GetPictureFn = int (*)(const char* buffer, intptr_t length, uint32_t flags, void** info, void** bits,
                             PluginProgress progress, intptr_t userData);
}

}  // namespace tuvo::controls
