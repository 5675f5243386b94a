#include "controls/jpeg/jpeg_decoder_plugin.h"

#include <dlfcn.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tuvo::controls {

CJpegDecoderPlugin::CJpegDecoderPlugin(std::string libraryName) : libraryName_(std::move(libraryName)) {}

CJpegDecoderPlugin::~CJpegDecoderPlugin() {
  MutexLock lock(mutex_);
  if (library_ != nullptr) ::dlclose(library_);
}

std::string CJpegDecoderPlugin::Load() {
  MutexLock lock(mutex_);
  if (library_ != nullptr) return "";
  // Kept mapped once loaded: many views load and release it, and a library
  // unmapped while other threads live leaves stale thread-local slots behind
  // (the leak checker's thread walk crashed on them at exit).
  void* library = ::dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) return std::string("Can't Find ") + kJpegPluginName;
  const auto resolve = [library](const char* name) { return ::dlsym(library, name); };
  const char* const names[] = {"GetPluginInfo", "GetPictureInfo", "IsSupported", "GetPicture"};
  void* found[4] = {};
  for (int i = 0; i < 4; ++i) {
    found[i] = resolve(names[i]);
    if (found[i] == nullptr) {
      ::dlclose(library);
      return std::string("Can't Find ") + names[i] + "() from " + kJpegPluginName;
    }
  }
  library_ = library;
  getPluginInfo_ = reinterpret_cast<GetPluginInfoFn>(found[0]);
  getPictureInfo_ = reinterpret_cast<GetPictureInfoFn>(found[1]);
  isSupported_ = reinterpret_cast<IsSupportedFn>(found[2]);
  getPicture_ = reinterpret_cast<GetPictureFn>(found[3]);
  return "";
}

bool CJpegDecoderPlugin::Loaded() const {
  MutexLock lock(mutex_);
  return library_ != nullptr;
}

int CJpegDecoderPlugin::Decode(const uint8_t* data, size_t length, QImage& picture) {
  GetPictureFn getPicture = nullptr;
  {
    MutexLock lock(mutex_);
    getPicture = getPicture_;
  }
  if (getPicture == nullptr || data == nullptr || length == 0) return 1;
  void* info = nullptr;
  void* bits = nullptr;
  const int status = getPicture(reinterpret_cast<const char*>(data), static_cast<intptr_t>(length),
                                kPluginInputInMemory, &info, &bits, nullptr, 0);
  // Both blocks are ours whatever happens next.
  const std::unique_ptr<void, decltype(&std::free)> infoBlock(info, &std::free);
  const std::unique_ptr<void, decltype(&std::free)> bitsBlock(bits, &std::free);
  if (status != 0) return status;
  if (info == nullptr || bits == nullptr) return 1;
  const auto* header = static_cast<const BitmapInfoHeader*>(info);
  if (header->bitCount != 24 || header->width <= 0 || header->height == 0 || header->width > kPluginMaxSide ||
      std::abs(header->height) > kPluginMaxSide) {
    return 1;
  }
  const int width = header->width;
  const int height = std::abs(header->height);
  const auto row = static_cast<qsizetype>(DibRowBytes(width));
  // Straight into the form that is drawn, in one pass: the image the caller
  // hands in is written over when it is of the size and nobody else holds
  // it, so a stream of pictures of one size takes no new pixel memory.
  if (picture.width() != width || picture.height() != height || picture.format() != QImage::Format_RGB32 ||
      !picture.isDetached()) {
    picture = QImage(width, height, QImage::Format_RGB32);
    if (picture.isNull()) return 1;
  }
  const auto* first = static_cast<const uchar*>(bits);
  // A positive height means the rows are stored bottom-up.
  const bool bottomUp = header->height > 0;
  for (int y = 0; y < height; ++y) {
    const uchar* from = first + (bottomUp ? height - 1 - y : y) * row;
    auto* to = reinterpret_cast<QRgb*>(picture.scanLine(y));
    // Blue, green, red read as one little-endian word are 0x??RRGGBB: the
    // fourth byte (the next pixel's blue) gives way to an opaque alpha. The
    // last pixel of a row may have no byte after it, so it goes by bytes.
    static_assert(std::endian::native == std::endian::little);
    const int words = width - 1;
    for (int x = 0; x < words; ++x) {
      uint32_t word;
      std::memcpy(&word, from + 3 * x, sizeof word);
      to[x] = word | 0xFF000000u;
    }
    const uchar* last = from + 3 * words;
    to[words] = qRgb(last[2], last[1], last[0]);
  }
  return 0;
}

}  // namespace tuvo::controls
