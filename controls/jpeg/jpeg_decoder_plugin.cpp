#include "controls/jpeg/jpeg_decoder_plugin.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

namespace tuvo::controls {

CJpegDecoderPlugin::CJpegDecoderPlugin(std::string libraryName) : libraryName_(std::move(libraryName)) {}

CJpegDecoderPlugin::~CJpegDecoderPlugin() {
  std::lock_guard lock(mutex_);
  if (library_ != nullptr) ::dlclose(library_);
}

std::string CJpegDecoderPlugin::Load() {
  std::lock_guard lock(mutex_);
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
  std::lock_guard lock(mutex_);
  return library_ != nullptr;
}

int CJpegDecoderPlugin::Decode(const uint8_t* data, size_t length, QImage& picture) {
  GetPictureFn getPicture = nullptr;
  {
    std::lock_guard lock(mutex_);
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
  const QImage rows(static_cast<const uchar*>(bits), width, height, row, QImage::Format_BGR888);
  // A positive height means the rows are stored bottom-up.
  picture = header->height > 0 ? rows.mirrored(false, true) : rows.copy();
  picture = picture.convertToFormat(QImage::Format_RGB32);
  return picture.isNull() ? 1 : 0;
}

}  // namespace tuvo::controls
