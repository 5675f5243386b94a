/*
 * Simulates the camera's side of a binary serial protocol. Feed gathers link bytes until a frame
 * is whole, Handle checks and carries it out, and the answer goes back as one reply per frame.
 * Positions live in motion axes that are asked for their value at a given time, so callers pass
 * the clock in with each call. Frames are kept as received, refused ones too, until they are taken
 * out.
 */
#include "serial_camera.h"

#include <array>

namespace kdsim {
namespace {

struct VariantRanges {
  int pan_max;   // exclusive
  int tilt_min;  // inclusive
  int zoom_wide;  // value at the widest zoom, where a camera starts
};

constexpr int kGroupMax = (1 << 21) - 1;  // three 7-bit groups

// The constructor passes pan_max - 1 as the upper pan bound, so 7200 gives 0..7199 and the
// default's 1 pins both pan bounds to 0.
VariantRanges RangesOf(int variant) {
  switch (variant) {
    case 1: return {7200, 0, 170};
    case 2: return {6400, 0, 32};
    case 4:
    case 5: return {6400, 0, 64};
    case 3: return {2880, 0, 64};
    case 6: return {36000, 500, 64};
    default: return {1, 0, 0};  // KR-301 and unknown models know no absolute pan
  }
}

// Inverse of EncodeGroups: 0x38 0x1F gives 56 * 128 + 31 = 7199. Handle has already refused bytes
// of 0x80 and above, and a frame carries three data bytes at most, so the result fits 21 bits.
int DecodeGroups(std::span<const std::uint8_t> g) {
  int v = 0;
  for (auto b : g) v = (v << 7) | b;
  return v;
}

}  // namespace

int SerialVariant(std::string_view m) {
  if (m == "KP-201" || m == "KP-208") return 1;
  if (m == "KP-202" || m == "KP-209") return 2;
  if (m == "KP-203" || m == "KP-206") return 3;
  if (m == "KP-204") return 4;
  if (m == "KP-207") return 5;
  if (m == "KP-205" || m == "KP-210") return 6;
  if (m == "KR-301") return 7;
  return 0;
}

// Uses the fewest groups that hold the value: 127 takes one byte, 128 becomes 0x01 0x00, and 16384
// is the first to need three. Each byte stays below 0x80 so that it cannot look like a frame
// header; negative values are sent as 0.
std::vector<std::uint8_t> EncodeGroups(int n) {
  if (n < 0) n = 0;
  if (n <= 127) return {static_cast<std::uint8_t>(n)};
  if (n <= 16383) return {static_cast<std::uint8_t>(n >> 7), static_cast<std::uint8_t>(n & 0x7F)};
  return {static_cast<std::uint8_t>((n >> 14) & 0x7F), static_cast<std::uint8_t>((n >> 7) & 0x7F),
          static_cast<std::uint8_t>(n & 0x7F)};
}

// The axes are set up from variant_, which therefore has to stay declared before them in the
// class.
SerialCamera::SerialCamera(std::string_view model)
    : variant_(SerialVariant(model)),
      pan_(0, RangesOf(variant_).pan_max - 1, 0),
      tilt_(RangesOf(variant_).tilt_min, 16383, variant_ == 6 ? 1000 : 0),
      zoom_(0, 16383, RangesOf(variant_).zoom_wide),
      focus_(0, 1000, 500) {}

// Focus has no entry, so position queries and absolute moves for it are refused; it only takes the
// relative moves.
MotionAxis* SerialCamera::AxisFor(std::uint8_t cmd) {
  switch (cmd) {
    case 0x04: return &pan_;
    case 0x05: return &tilt_;
    case 0x02: return &zoom_;
    default: return nullptr;
  }
}

// Bytes may arrive split or joined in any way. An incomplete frame stays in pending_ for the next
// call, which may return no reply at all.
std::vector<std::vector<std::uint8_t>> SerialCamera::Feed(std::span<const std::uint8_t> in, std::int64_t now_ms) {
  std::vector<std::vector<std::uint8_t>> replies;
  pending_.insert(pending_.end(), in.begin(), in.end());
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    const std::uint8_t b0 = pending_[pos];
    // Counted only between frames; the same byte inside a frame makes Handle refuse that frame.
    if (b0 == kSerialAccept) {  // the system's acknowledgement of a query reply
      ++acks_;
      ++pos;
      continue;
    }
    // Anything that cannot start a frame is dropped byte by byte, which finds the next header
    // again after noise.
    if (b0 < 0x82 || b0 > 0x85) {
      ++pos;
      continue;
    }
    // The header's low bits count the bytes behind it: 0x82 means 3 bytes in all, 0x85 means 6.
    // Class and command are thus present in each frame that reaches Handle.
    const std::size_t len = 1 + (b0 - 0x80);
    if (pending_.size() - pos < len) break;
    handled_.emplace_back(pending_.begin() + static_cast<std::ptrdiff_t>(pos),
                          pending_.begin() + static_cast<std::ptrdiff_t>(pos + len));
    // The span points into pending_, so the buffer must not change until the loop is over; used
    // bytes are erased once, afterwards.
    replies.push_back(Handle(std::span<const std::uint8_t>(pending_.data() + pos, len), now_ms));
    pos += len;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
  return replies;
}

std::vector<std::uint8_t> SerialCamera::Handle(std::span<const std::uint8_t> f, std::int64_t now) {
  ++frames_;
  const std::vector<std::uint8_t> refuse{kSerialRefuse};
  // Only the header may have its top bit set. The whole frame is refused, and Feed still skips its
  // full length.
  for (std::size_t i = 1; i < f.size(); ++i) {
    if (f[i] >= 0x80) {
      ++refused_;
      return refuse;
    }
  }
  const std::uint8_t cls = f[1];
  const std::uint8_t cmd = f[2];
  const auto data = f.subspan(3);
  const auto ok = [] { return std::vector<std::uint8_t>{kSerialAccept}; };
  auto fail = [&] {
    ++refused_;
    return refuse;
  };
  switch (cls) {
    case 0x03: {  // position query: accept, then the value as an absolute-position frame
      MotionAxis* axis = AxisFor(cmd);
      if (!axis || !data.empty()) return fail();
      const auto groups = EncodeGroups(axis->Value(now));
      // The length byte covers class, command and groups. Pan at 7199 answers A0 84 43 04 38 1F,
      // accept byte and frame together in one reply.
      std::vector<std::uint8_t> r{kSerialAccept, static_cast<std::uint8_t>(0x82 + groups.size()), 0x43, cmd};
      r.insert(r.end(), groups.begin(), groups.end());
      return r;
    }
    case 0x43: {  // absolute position
      MotionAxis* axis = AxisFor(cmd);
      if (!axis || data.empty()) return fail();
      const int v = DecodeGroups(data);
      if (v > kGroupMax || !axis->Set(v)) return fail();
      return ok();
    }
    case 0x42: {  // function switches
      if (data.size() != 1 || data[0] > 1) return fail();
      const bool on = data[0] == 1;
      // These command numbers are separate from the axis numbers: 0x04 is the wiper here but pan
      // in a position frame.
      switch (cmd) {
        case 0x04: wiper_ = on; break;
        case 0x05: defroster_ = on; break;
        case 0x06: light_ = on; break;
        case 0x19: auto_pan_ = on; break;
        default: return fail();
      }
      return ok();
    }
    case 0x45: {  // moves
      struct Move {
        std::uint8_t cmd;
        MotionAxis* axis;
        int dir;  // 0 = stop
      };
      const std::array<Move, 12> moves{{{0x00, &pan_, 1},
                                        {0x01, &pan_, -1},
                                        {0x02, &pan_, 0},
                                        {0x03, &tilt_, 1},
                                        {0x04, &tilt_, -1},
                                        {0x05, &tilt_, 0},
                                        {0x09, &focus_, 1},
                                        {0x0A, &focus_, -1},
                                        {0x0B, &focus_, 0},
                                        {0x0C, &zoom_, 1},
                                        {0x0D, &zoom_, -1},
                                        {0x0E, &zoom_, 0}}};
      // Handled ahead of the table because it belongs to no axis direction and carries no speed
      // byte.
      if (cmd == 0x1F) {
        if (!data.empty()) return fail();
        ++focus_autos_;
        return ok();
      }
      for (const auto& m : moves) {
        if (m.cmd != cmd) continue;
        // A stop must come without data and a start with exactly one speed byte; any other length
        // is refused before the axis is touched.
        if (m.dir == 0) {
          if (!data.empty()) return fail();
          m.axis->Stop(now);
        } else {
          if (data.size() != 1) return fail();
          // Speed bytes differ by model (0..30); any of them moves.
          m.axis->Start(m.dir, 10 + data[0] * 3, now);
          // Starting a pan by hand ends auto pan; a pan stop leaves the switch as it was.
          if (m.axis == &pan_) auto_pan_ = false;
        }
        return ok();
      }
      return fail();
    }
    default:
      return fail();
  }
}

// The axis positions are all taken at the same `now`, so they belong to one moment.
SerialCameraStatus SerialCamera::Status(std::int64_t now) const {
  SerialCameraStatus s;
  s.pan = pan_.Value(now);
  s.tilt = tilt_.Value(now);
  s.zoom = zoom_.Value(now);
  s.wiper = wiper_;
  s.defroster = defroster_;
  s.light = light_;
  s.auto_pan = auto_pan_;
  s.pan_moving = pan_.moving();
  s.tilt_moving = tilt_.moving();
  s.zoom_moving = zoom_.moving();
  s.focus_moving = focus_.moving();
  s.focus_autos = focus_autos_;
  return s;
}

}  // namespace kdsim
