#pragma once
// The serial protocol of the analogue pan/tilt/zoom cameras behind the
// encoder's serial ports: the frames of each request code per protocol
// variant, the value conversions, and the reassembly of the camera's reply.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tuvo {

// Variant 1-7 by the camera model text; 0 for any other.
int SerialVariantOfModel(std::string_view model);

// Request codes 1-27 of the camera-control object.
constexpr int kSerialFirstCode = 1;
constexpr int kSerialLastCode = 27;
inline bool IsSerialQuery(int code) { return code >= 1 && code <= 3; }

using SerialFrame = std::vector<uint8_t>;

// A frame of class and command with `value` carried in `groups` 7-bit
// groups (0: no data).
SerialFrame MakeSerialValueFrame(uint8_t klass, uint8_t command, uint32_t value, int groups);

// Absolute position frames of a variant; values out of the variant's range
// are clamped (a pan at or above the limit is sent as 0, as the cameras
// take it) so that no data byte reaches 0x80.
SerialFrame SerialPanFrame(int variant, int32_t pan);
SerialFrame SerialTiltFrame(int variant, int32_t tilt);
SerialFrame SerialZoomFrame(int variant, int32_t zoom);

// The frame of a request code that needs no stored position: codes 1-5 and
// 7-27 (code 4 sends the pan; the tilt follows as its own step). w and l
// are the request's two numbers. nullopt for code 6 and codes outside 1-27.
std::optional<SerialFrame> SerialRequestFrame(int variant, int code, int32_t w, int32_t l);

// The camera's value of a position-query reply turned back into the
// system's units (pan, tilt or zoom by the query code 1, 2 or 3).
int32_t SerialReplyValue(int variant, int code, uint32_t n);

// Reassembles one reply of the camera: a single byte, or for a position
// query 0xA0 followed by a value frame whose first byte gives its length.
class SerialReplyReader {
 public:
  enum class Result { kNeedMore, kComplete };
  // Bytes of one read; bytes past a complete reply are kept for the next.
  Result Append(const uint8_t* data, std::size_t length, bool query);
  // The bytes of the complete reply.
  const std::vector<uint8_t>& Reply() const { return reply_; }
  bool IsEmpty() const { return pending_.empty(); }
  void Reset() {
    pending_.clear();
    reply_.clear();
  }
  // After a complete query reply: true when it is accepted and carries a
  // value frame of class 0x43 and `command`; the value in `n`.
  static bool ReadValue(const std::vector<uint8_t>& reply, uint8_t command, uint32_t& n);

  static constexpr std::size_t kMaxReply = 7;  // 0xA0 and a value frame of three groups

 private:
  std::vector<uint8_t> pending_;  // bytes not yet part of a complete reply (at most 100)
  std::vector<uint8_t> reply_;
};

}  // namespace tuvo
