#pragma once
// The status blocks a device pushes over its alarm connection: text lines
// ending in "\r\n", a block ending in an empty line. The reader cuts the
// byte stream into blocks (every block a read completes, the rest carried
// into the next), and reads the status words of a block.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvo {

class AlarmBlockReader {
 public:
  // A block longer than this is dropped, and the reader skips to the end
  // of that block before it takes the next.
  static constexpr std::size_t kDefaultCapacity = 1000000;

  explicit AlarmBlockReader(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Takes one read; calls `onBlock` with every block it completes, its
  // "\r\n\r\n" included, in order.
  void Feed(std::string_view bytes, const std::function<void(std::string_view block)>& onBlock);
  // Forgets a block begun (a new connection starts clean).
  void Reset();

  std::size_t Pending() const { return block_.size(); }
  // Memory held for the block being received; never above the capacity.
  std::size_t Held() const { return block_.capacity(); }
  std::size_t Capacity() const { return capacity_; }
  int64_t Dropped() const { return dropped_; }

 private:
  // Appends within the capacity; false when the block would outgrow it.
  bool Append(std::string_view bytes);
  // Forgets the block begun and gives its memory back.
  void Drop();

  std::size_t capacity_;
  std::vector<char> block_;  // the block being received (reserved exactly: never past the capacity)
  bool skipping_ = false;    // dropping the rest of an oversized block
  int tailMatched_ = 0;      // bytes of "\r\n\r\n" seen at the end while skipping
  int64_t dropped_ = 0;
};

// The status word after the first `prefix` in `block`, up to the next
// "\r\n" (or the end); empty when the prefix is absent.
std::string AlarmStatusValue(std::string_view block, std::string_view prefix);
// "peripheral.input_pin.pin(N).status=" and "video.input(N).detection(motion).status=".
std::string AlarmPinPrefix(int32_t pin);
std::string AlarmMotionPrefix(int32_t input);

}  // namespace tuvo
