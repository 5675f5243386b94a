/*
 * Holds the motor and lens range of each camera model and converts between service positions and
 * camera units in both directions. ScalesOf supplies the AxisScale; each converter hands it to
 * Forward or Backward together with constants made from the axis maximum, then clamps the 64-bit
 * result. Both formulas add half a unit before dividing, so a positive quotient is rounded to the
 * nearest. A round trip can still shift a position, since one pulse spans several hundredths of a
 * degree.
 */
#include "services/com-brevlinks/control/camera_scales.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace tuvo::brevlinks {
namespace {

struct SerialModel {
  const char* text;
  int32_t type;
};
constexpr std::array<SerialModel, 9> kSerialModels{{{"KP-202", 100},
                                                    {"KP-209", 100},
                                                    {"KP-204", 101},
                                                    {"KP-207", 101},
                                                    {"KP-203", 102},
                                                    {"KP-206", 102},
                                                    {"KP-201", 103},
                                                    {"KP-208", 103},
                                                    {"KR-301", 104}}};

// A pulse word holds a signed 16-bit value; anything beyond is brought to its end.
int32_t Word16(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int32_t Narrow(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// from + (2 * v * (to - from) + half) / twice; the scale's span may be negative.
int64_t Forward(int64_t v, const AxisScale& s, int64_t half, int64_t twice) {
  // Pan 18000 on the scale 0 to 6399 gives (230364000 + 35999) / 71998 = 3200 pulses. The cast
  // keeps the span and the product in 64 bits.
  return s.from + (2 * v * (static_cast<int64_t>(s.to) - s.from) + half) / twice;
}

// (p * twice + to - from * (twice + 1)) / (2 * (to - from)); 0 for a scale without span.
int64_t Backward(int64_t p, const AxisScale& s, int64_t twice) {
  const int64_t span = static_cast<int64_t>(s.to) - s.from;
  if (span == 0) return 0;
  // The inverse of Forward: 3200 pulses on the scale 0 to 6399 give (230393600 + 6399) / 12798 =
  // 18002, not the 18000 that produced them.
  return (p * twice + s.to - static_cast<int64_t>(s.from) * (twice + 1)) / (2 * span);
}

}  // namespace

int32_t SerialCameraTypeOf(const std::string& model) {
  for (const SerialModel& m : kSerialModels) {
    if (model == m.text) return m.type;
  }
  // The whole text must match; with 0 the KD-101 gets its default scales.
  return 0;
}

CameraScales ScalesOf(int32_t model, int32_t serialType) {
  switch (model) {
    case kModelKd104: return {{-522, 522}, {0, -294}, {0, 255}};
    case kModelKd108: return {{0, 6399}, {0, 3200}, {0, 255}};
    case kModelKd101:
      switch (serialType) {
        case 101: return {{0, 6399}, {0, 3200}, {3153, 64}};
        case 102: return {{0, 2879}, {0, 720}, {1334, 64}};
        case 103: return {{0, 7199}, {0, 3000}, {4, 170}};
        // Types 100 and 104 and an unknown camera (0) share these scales. As the zoom scale runs
        // from 5890 down to 32, steps fall while zoom grows.
        default: return {{0, 6399}, {0, 3200}, {5890, 32}};
      }
    // KD-102, KD-105, KD-107 and unknown codes get the member defaults of CameraScales.
    default: return CameraScales{};
  }
}

bool IsSerialModel(int32_t model) { return model == kModelKd101; }

bool HasPanTiltPosition(int32_t model) {
  return model == kModelKd104 || model == kModelKd101 || model == kModelKd107 || model == kModelKd108;
}

// The last two arguments are the axis maximum and its double; the double must match the one in the
// inverse function.
int32_t PanToPulses(int64_t pan, const AxisScale& s) { return Word16(Forward(pan, s, 35999, 71998)); }
int32_t TiltToPulses(int64_t tilt, const AxisScale& s) { return Word16(Forward(tilt, s, 9000, 18000)); }
int32_t PulsesToPan(int64_t pulses, const AxisScale& s) { return Narrow(Backward(pulses, s, 71998)); }
int32_t PulsesToTilt(int64_t pulses, const AxisScale& s) { return Narrow(Backward(pulses, s, 18000)); }
int32_t ZoomToSteps(int64_t zoom, const AxisScale& s) { return Narrow(Forward(zoom, s, 10000, 20000)); }
int32_t StepsToZoom(int64_t steps, const AxisScale& s) { return Narrow(Backward(steps, s, 20000)); }

}  // namespace tuvo::brevlinks
