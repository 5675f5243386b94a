#pragma once
// The holder of the JPEG decoder plug-in: loads the library by name (the
// system's library search order), resolves its four calls and frees the
// library when it goes.
#include <QImage>
#include <cstdint>
#include <mutex>
#include <string>

#include "controls/jpeg/jpeg_plugin_api.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

inline constexpr const char* kJpegPluginName = "IFJPEGX.SPI";

class CJpegDecoderPlugin {
 public:
  // `libraryName` is the plug-in's file name; the default is the one the
  // control loads, tests point it elsewhere.
  explicit CJpegDecoderPlugin(std::string libraryName = kJpegPluginName);
  ~CJpegDecoderPlugin();
  CJpegDecoderPlugin(const CJpegDecoderPlugin&) = delete;
  CJpegDecoderPlugin& operator=(const CJpegDecoderPlugin&) = delete;

  // Loads and resolves; "" on success, else the text of the first failure
  // ("Can't Find IFJPEGX.SPI", "Can't Find GetPicture() from IFJPEGX.SPI",
  // ...). A failed load leaves nothing loaded.
  std::string Load();
  bool Loaded() const;

  // Decodes a picture in memory through GetPicture into a 32-bit RGB image
  // (the form the view draws), written over in place when `picture` already
  // has the size and is not shared; the plug-in's status (0 success) is
  // returned, the image is set only on success.
  int Decode(const uint8_t* data, size_t length, QImage& picture);

 private:
  const std::string libraryName_;
  mutable Mutex mutex_;
  void* library_ TUVO_GUARDED_BY(mutex_) = nullptr;
  GetPluginInfoFn getPluginInfo_ = nullptr;
  GetPictureInfoFn getPictureInfo_ = nullptr;
  IsSupportedFn isSupported_ = nullptr;
  GetPictureFn getPicture_ = nullptr;
};

}  // namespace tuvo::controls
