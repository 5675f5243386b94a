#pragma once
// Where the merge gets each recorder's camera list: the property session to
// the recorder's tuvo.camera.maral (one at a time, opened and ended per
// recorder). Tests and the benchmark put lists of their own in its place.
#include <cstdint>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::camerasorn {

struct CameraListFetch {
  enum class Result {
    kCopied,   // `copy` holds "/cameraList"
    kNoList,   // no answer, or no "/cameraList" there: try again later
    kEmpty,    // the copy came back empty
  };
  Result result = Result::kNoList;
  UtilValues copy;
};

class CameraListSource {
 public:
  virtual ~CameraListSource() = default;
  // `target` is "tuvo.camera.maral[g]".
  virtual CameraListFetch Fetch(const std::string& target) = 0;
};

// The real one: a property session started without the active flag within
// `startWaitMs`, each request waiting up to `commandTimeoutMs`.
class PropertyCameraListSource final : public CameraListSource {
 public:
  static constexpr int32_t kStartWaitMs = 2000;
  static constexpr int32_t kCommandTimeoutMs = 60000;
  static constexpr int32_t kSessionSeconds = 300;  // the session time-out the service is told

  PropertyCameraListSource(int32_t startWaitMs = kStartWaitMs, int32_t commandTimeoutMs = kCommandTimeoutMs)
      : startWaitMs_(startWaitMs), commandTimeoutMs_(commandTimeoutMs) {}
  CameraListFetch Fetch(const std::string& target) override;

 private:
  const int32_t startWaitMs_;
  const int32_t commandTimeoutMs_;
};

}  // namespace tuvo::camerasorn
