#pragma once
// Puts pictures together from multicast datagrams by their 16-bit keys, in
// serial order (65535 is followed by 0). A picture runs from a first packet
// (JPEG start) to the next packet marked last without a gap; a first packet
// that is also marked last is a picture by itself. At most 80 packets wait;
// the oldest go first. One picture per assembly pass.
//
// Invariants: every waiting key lies in the pending range [lowest, highest]
// (serial order); the picture handed out holds exactly its declared size.
// Used by one thread (the object's worker); it has no lock of its own.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "services/device-family/objects/multicast_datagram.h"

namespace tuvo {

class MulticastPictureAssembler {
 public:
  static constexpr size_t kMaxWaiting = 80;

  struct Result {
    enum class Kind { kNothing, kPicture, kSizeError, kEmptyBlock };
    Kind kind = Kind::kNothing;
    std::vector<uint8_t> picture;  // kPicture: exactly `declared` bytes
    int32_t declared = -1;
    int64_t total = 0;             // kSizeError: the bytes the packets held
    uint16_t first = 0, last = 0;  // the picture's keys (whether sent or not)
    // The key the picture should have started at when one went missing
    // between the previous picture and this one.
    std::optional<uint16_t> lostFrom;
  };

  explicit MulticastPictureAssembler(MulticastFamily family) : family_(family) {}
  void SetFamily(MulticastFamily family) { family_ = family; }

  // Forgets everything waiting and the last picture's key (a new join).
  void Reset();
  // Clears the mark that a last packet came since.
  void BeginDrain() { lastPacketCame_ = false; }
  // Takes one datagram; false when it is malformed or its key waits already.
  bool Add(const uint8_t* bytes, size_t length);
  // One assembly pass (only after a last packet came or an earlier pass failed).
  Result Assemble();

  size_t Waiting() const { return packets_.size(); }
  int32_t FailedAssemblies() const { return failed_; }

 private:
  enum Kind : uint8_t { kFirst = 0, kMiddle = 1, kLast = 2 };
  struct Packet {
    Kind kind;
    bool alsoLast;  // a first packet that also ends its picture
    std::vector<uint8_t> data;
  };
  // The waiting keys in serial order from the lowest.
  std::vector<uint16_t> KeysInOrder() const;
  void Widen(uint16_t key);
  void DropOldest();
  Result Complete(uint16_t first, uint16_t last);
  void RemoveThrough(uint16_t last);

  MulticastFamily family_;
  std::map<uint16_t, Packet> packets_;
  int32_t lowest_ = -1;
  int32_t highest_ = -1;
  bool lastPacketCame_ = false;
  int32_t failed_ = 0;
  std::optional<uint16_t> lastSent_;
};

}  // namespace tuvo
