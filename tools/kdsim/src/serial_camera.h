// An analogue pan/tilt/zoom camera behind one serial port of the encoder: it
// reads the binary frames passed through from TCP and answers each one.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "motion_axis.h"

namespace kdsim {

constexpr std::uint8_t kSerialAccept = 0xA0;
constexpr std::uint8_t kSerialRefuse = 0xA1;

// Protocol variant of a camera model (1..7); 0 for an unknown model.
int SerialVariant(std::string_view model);

// Values carried in 7-bit groups, most significant first (1 to 3 groups).
std::vector<std::uint8_t> EncodeGroups(int value);

struct SerialCameraStatus {
  int pan = 0, tilt = 0, zoom = 0;  // device units
  bool wiper = false, defroster = false, light = false, auto_pan = false;
  bool pan_moving = false, tilt_moving = false, zoom_moving = false, focus_moving = false;
  int focus_autos = 0;
};

class SerialCamera {
 public:
  explicit SerialCamera(std::string_view model);

  // Takes bytes from the link. Returns one reply per complete frame, each to
  // be written in one piece.
  std::vector<std::vector<std::uint8_t>> Feed(std::span<const std::uint8_t> in, std::int64_t now_ms);

  SerialCameraStatus Status(std::int64_t now_ms) const;
  std::uint64_t frames() const { return frames_; }
  std::uint64_t refused() const { return refused_; }
  std::uint64_t acks() const { return acks_; }
  // The frames handled since the last call, as received.
  std::vector<std::vector<std::uint8_t>> TakeFrames() { return std::move(handled_); }

 private:
  std::vector<std::uint8_t> Handle(std::span<const std::uint8_t> frame, std::int64_t now_ms);
  MotionAxis* AxisFor(std::uint8_t cmd);

  int variant_;
  MotionAxis pan_, tilt_, zoom_, focus_;
  bool wiper_ = false, defroster_ = false, light_ = false, auto_pan_ = false;
  int focus_autos_ = 0;
  std::vector<std::uint8_t> pending_;
  std::vector<std::vector<std::uint8_t>> handled_;
  std::uint64_t frames_ = 0, refused_ = 0, acks_ = 0;
};

}  // namespace kdsim
