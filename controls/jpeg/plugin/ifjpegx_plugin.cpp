// The JPEG decoder plug-in on libjpeg(-turbo): pictures in memory become a
// bitmap-information header and bottom-up 24-bit rows.
//
// libjpeg reports a broken stream through its error_exit, which must not
// return; it jumps back to the call with longjmp, so the decoding function
// holds nothing that needs a destructor.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "controls/jpeg/jpeg_plugin_api.h"

namespace {

using tuvo::controls::BitmapInfoHeader;
using tuvo::controls::DibRowBytes;

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JumpOnError(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorJump*>(info->err);
  std::longjmp(error->jump, 1);
}

// A warning means damaged data (a truncated stream, a corrupt segment):
// libjpeg would fill in grey and go on; the picture is refused instead.
void RefuseOnWarning(j_common_ptr info, int level) {
  if (level < 0) JumpOnError(info);
}

bool WithinBounds(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width <= static_cast<uint32_t>(tuvo::controls::kPluginMaxSide) &&
         height <= static_cast<uint32_t>(tuvo::controls::kPluginMaxSide) &&
         static_cast<int64_t>(width) * height <= tuvo::controls::kPluginMaxPixels;
}

// 0 on success; the two blocks are the caller's then.
int Decode(const unsigned char* data, unsigned long length, bool headerOnly, BitmapInfoHeader* headerOut,
           void** infoOut, void** bitsOut) {
  jpeg_decompress_struct info;
  ErrorJump error;
  // volatile: read after a longjmp
  unsigned char* volatile bits = nullptr;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpOnError;
  error.manager.emit_message = RefuseOnWarning;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::free(bits);
    return 2;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, length);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !WithinBounds(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return 3;
  }
  BitmapInfoHeader header;
  header.width = static_cast<int32_t>(info.image_width);
  header.height = static_cast<int32_t>(info.image_height);
  const int64_t row = DibRowBytes(header.width);
  header.sizeImage = static_cast<uint32_t>(row * header.height);
  if (headerOnly) {
    *headerOut = header;
    jpeg_destroy_decompress(&info);
    return 0;
  }
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  // Not zeroed as a whole: every row is written over, and only the bytes
  // that pad a row to four are cleared (a picture is saved with them).
  bits = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(row * header.height)));
  if (bits == nullptr) {
    jpeg_destroy_decompress(&info);
    return 4;
  }
  const int64_t padding = row - 3 * static_cast<int64_t>(header.width);
  while (info.output_scanline < info.output_height) {
    // Bottom-up: the first scan line is the last row of the block.
    JSAMPROW target = bits + (header.height - 1 - static_cast<int64_t>(info.output_scanline)) * row;
    if (padding > 0) std::memset(target + row - padding, 0, static_cast<size_t>(padding));
    jpeg_read_scanlines(&info, &target, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  auto* headerBlock = static_cast<BitmapInfoHeader*>(std::malloc(sizeof(BitmapInfoHeader)));
  if (headerBlock == nullptr) {
    std::free(bits);
    return 4;
  }
  *headerBlock = header;
  *infoOut = headerBlock;
  *bitsOut = bits;
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetPluginInfo(int infoNumber, char* buffer, int bufferLength) {
  static const char* const kInfo[] = {"00IN", "JPEG decoder", "*.jpg;*.jpeg", "JPEG picture"};
  if (infoNumber < 0 || infoNumber > 3 || buffer == nullptr || bufferLength <= 0) return 0;
  std::snprintf(buffer, static_cast<size_t>(bufferLength), "%s", kInfo[infoNumber]);
  return static_cast<int>(std::strlen(buffer));
}

__attribute__((visibility("default"))) int GetPictureInfo(const char* buffer, intptr_t length, uint32_t flags,
                                                          BitmapInfoHeader* info) {
  if (buffer == nullptr || length <= 0 || info == nullptr || (flags & tuvo::controls::kPluginInputInMemory) == 0) {
    return 1;
  }
  return Decode(reinterpret_cast<const unsigned char*>(buffer), static_cast<unsigned long>(length), true, info,
                nullptr, nullptr);
}

__attribute__((visibility("default"))) int IsSupported(const char* /*fileName*/, const void* head) {
  const auto* bytes = static_cast<const unsigned char*>(head);
  return bytes != nullptr && bytes[0] == 0xFF && bytes[1] == 0xD8 ? 1 : 0;
}

__attribute__((visibility("default"))) int GetPicture(const char* buffer, intptr_t length, uint32_t flags,
                                                      void** info, void** bits,
                                                      tuvo::controls::PluginProgress /*progress*/,
                                                      intptr_t /*userData*/) {
  if (buffer == nullptr || length <= 0 || info == nullptr || bits == nullptr ||
      (flags & tuvo::controls::kPluginInputInMemory) == 0) {
    return 1;
  }
  BitmapInfoHeader unused;
  return Decode(reinterpret_cast<const unsigned char*>(buffer), static_cast<unsigned long>(length), false, &unused,
                info, bits);
}

}  // extern "C"
