#pragma once
// How far the cameras' motors and lenses go: the pan, tilt and zoom scale of
// each model (and of each serial camera behind the KD-101 encoder), and the
// conversions between the service's positions (hundredths of a degree, zoom
// 0..10000) and the camera's pulses and steps. Integer arithmetic in 64 bits
// with truncation toward zero; pulse words are signed 16-bit values, so a
// result is kept inside that range.
#include <cstdint>
#include <string>

namespace tuvo::brevlinks {

// Model codes of the version answer.
enum ModelCode : int32_t {
  kModelUnknown = 0,
  kModelKd102 = 11,
  kModelKd104 = 13,
  kModelKd101 = 20,
  kModelKd107 = 30,
  kModelKd108 = 40,
  kModelKd105 = 50,
};

inline constexpr int32_t kPanMax = 35999;
inline constexpr int32_t kTiltMax = 9000;
inline constexpr int32_t kSerialZoomMax = 10000;
inline constexpr int32_t kZoomWordUnit = 40;
inline constexpr int32_t kZoomWordMax = 10200;

struct AxisScale {
  int32_t from;
  int32_t to;
};

struct CameraScales {
  AxisScale pan{0, 2879};
  AxisScale tilt{0, 720};
  AxisScale zoom{0, 255};
};

// The type code of a serial camera model text ("KP-204" -> 101); 0 for
// any other text.
int32_t SerialCameraTypeOf(const std::string& model);
// The scales of a model (and, for the KD-101, of its serial camera type).
CameraScales ScalesOf(int32_t model, int32_t serialType);

bool IsSerialModel(int32_t model);
// Models whose pan and tilt can be read and set.
bool HasPanTiltPosition(int32_t model);

int32_t PanToPulses(int64_t pan, const AxisScale& s);
int32_t TiltToPulses(int64_t tilt, const AxisScale& s);
int32_t PulsesToPan(int64_t pulses, const AxisScale& s);
int32_t PulsesToTilt(int64_t pulses, const AxisScale& s);
int32_t ZoomToSteps(int64_t zoom, const AxisScale& s);
int32_t StepsToZoom(int64_t steps, const AxisScale& s);

// A reply word read as the signed pulse value it carries.
inline int32_t SignedWord(uint16_t word) { return static_cast<int16_t>(word); }

}  // namespace tuvo::brevlinks
