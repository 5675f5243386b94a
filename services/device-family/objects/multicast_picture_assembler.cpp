/*
 * Keeps datagrams in a map sorted by key and cuts finished pictures out of it. Add stores a packet
 * and widens the pending range; Assemble scans the waiting keys for an unbroken run and hands it
 * to Complete, which joins the bytes, checks the size and removes the run. The map sorts by plain
 * number, so lowest_ tells where the serial order starts.
 */
#include "services/device-family/objects/multicast_picture_assembler.h"

namespace tuvo {
namespace {

// a comes before b in 16-bit serial order.
bool SerialBefore(int32_t a, int32_t b) {
  // The cast wraps the difference: a = 65535 and b = 0 give distance 1, so a comes first. For
  // equal keys, or keys exactly 32768 apart, neither is before the other.
  const uint16_t distance = static_cast<uint16_t>(b - a);
  return distance != 0 && distance < 0x8000;
}

uint16_t Next(uint16_t key) { return static_cast<uint16_t>(key + 1); }

}  // namespace

void MulticastPictureAssembler::Reset() {
  packets_.clear();
  lowest_ = highest_ = -1;
  lastPacketCame_ = false;
  failed_ = 0;
  lastSent_.reset();
}

bool MulticastPictureAssembler::Add(const uint8_t* bytes, size_t length) {
  const std::optional<MulticastPacket> parsed = ParseMulticastDatagram(family_, bytes, length);
  if (!parsed || packets_.count(parsed->key) != 0) return false;
  const uint8_t* data = bytes + parsed->dataOffset;
  Packet packet{kMiddle, false, std::vector<uint8_t>(data, data + parsed->dataLength)};
  if (parsed->last) {
    packet.kind = kLast;
    lastPacketCame_ = true;
  }
  // Comes after the check for the last mark, so a packet with both properties ends up as kFirst
  // with alsoLast set.
  if (StartsPicture(data, parsed->dataLength)) {
    packet.alsoLast = parsed->last;
    packet.kind = kFirst;
  }
  packets_.emplace(parsed->key, std::move(packet));
  Widen(parsed->key);
  while (packets_.size() > kMaxWaiting) DropOldest();
  return true;
}

void MulticastPictureAssembler::Widen(uint16_t key) {
  if (lowest_ < 0 || SerialBefore(key, lowest_)) lowest_ = key;
  if (highest_ < 0 || SerialBefore(highest_, key)) highest_ = key;
}

std::vector<uint16_t> MulticastPictureAssembler::KeysInOrder() const {
  std::vector<uint16_t> keys;
  keys.reserve(packets_.size());
  if (lowest_ < 0) return keys;
  // With lowest_ at 65534 and keys 0, 1, 65534 and 65535 waiting, the order is 65534, 65535, 0, 1.
  // lower_bound copes with a lowest_ that is not itself waiting, as RemoveThrough can leave it.
  const auto from = packets_.lower_bound(static_cast<uint16_t>(lowest_));
  for (auto it = from; it != packets_.end(); ++it) keys.push_back(it->first);
  for (auto it = packets_.begin(); it != from; ++it) keys.push_back(it->first);
  return keys;
}

void MulticastPictureAssembler::DropOldest() {
  const std::vector<uint16_t> keys = KeysInOrder();
  packets_.erase(keys.front());
  if (keys.size() == 1) {
    lowest_ = highest_ = -1;
  } else {
    lowest_ = keys[1];
  }
}

MulticastPictureAssembler::Result MulticastPictureAssembler::Assemble() {
  // After a failed pass the next one runs without a new last packet, since a late packet may have
  // closed the gap.
  if (lowest_ < 0 || (!lastPacketCame_ && failed_ == 0)) return {};
  int32_t first = -1;  // the run's first packet, -1 outside a run
  int32_t previous = -1;
  for (const uint16_t key : KeysInOrder()) {
    // Keys 10 (first), 11 and 13 (last) give no picture, as the gap before 13 clears `first`. Once
    // 12 waits too, a pass finds 10 to 13.
    if (previous >= 0 && key != Next(static_cast<uint16_t>(previous))) first = -1;  // a gap ends the run
    previous = key;
    const Packet& packet = packets_.at(key);
    if (packet.kind == kFirst) {
      if (packet.alsoLast) return Complete(key, key);
      first = key;
    } else if (packet.kind == kLast && first >= 0) {
      return Complete(static_cast<uint16_t>(first), key);
    }
  }
  ++failed_;
  return {};
}

MulticastPictureAssembler::Result MulticastPictureAssembler::Complete(uint16_t first, uint16_t last) {
  Result result;
  result.first = first;
  result.last = last;
  result.kind = Result::Kind::kPicture;
  int64_t total = 0;
  for (uint16_t key = first;; key = Next(key)) {
    const Packet& packet = packets_.at(key);  // the run has no gap
    if (packet.data.empty()) {
      result.kind = Result::Kind::kEmptyBlock;
      break;
    }
    if (key == first) result.declared = DeclaredPictureSize(family_, packet.data.data(), packet.data.size());
    const int64_t start = total;
    total += static_cast<int64_t>(packet.data.size());
    size_t take = packet.data.size();
    // Bytes after the end-of-image mark at the declared end are not the picture's.
    const int64_t mark = int64_t{result.declared} - 2;
    // With 1000 bytes declared and two packets of 600, mark is 998, which is offset 398 in the
    // second packet. If FF D9 stands there, 400 bytes are taken and total becomes 1000. A mark
    // split over two packets is not matched, and the surplus bytes then give a size error.
    if (result.declared > 0 && result.declared < total && mark >= start && mark + 2 <= total &&
        packet.data[static_cast<size_t>(mark - start)] == 0xFF &&
        packet.data[static_cast<size_t>(mark - start + 1)] == 0xD9) {
      take = static_cast<size_t>(result.declared - start);
      total = result.declared;
    }
    if (total <= result.declared) {
      result.picture.insert(result.picture.end(), packet.data.begin(), packet.data.begin() + static_cast<long>(take));
    }
    if (key == last) break;
  }
  result.total = total;
  if (result.kind == Result::Kind::kPicture && total != result.declared) {
    result.kind = Result::Kind::kSizeError;
  }
  if (result.kind != Result::Kind::kPicture) result.picture.clear();
  // If the previous run ended at 20 and this one starts at 23, lostFrom is 21. lastSent_ moves on
  // for failed pictures too, so their keys are not reported as lost.
  if (lastSent_ && Next(*lastSent_) != first) result.lostFrom = Next(*lastSent_);
  lastSent_ = last;
  failed_ = 0;
  RemoveThrough(last);
  return result;
}

void MulticastPictureAssembler::RemoveThrough(uint16_t last) {
  const bool wasHighest = last == highest_;
  // Starts at the lowest key, so stale packets older than the run go as well.
  for (const uint16_t key : KeysInOrder()) {
    if (SerialBefore(last, key)) break;
    packets_.erase(key);
  }
  if (wasHighest || packets_.empty()) {
    lowest_ = highest_ = -1;
    packets_.clear();
  } else {
    lowest_ = Next(last);
  }
}

}  // namespace tuvo
