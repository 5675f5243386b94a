#include "services/device-family/wire/alarm_block_reader.h"

#include <algorithm>

namespace tuvo {
namespace {

constexpr std::string_view kBlockEnd = "\r\n\r\n";

// How many bytes of `bytes` complete a block whose held part is `held`;
// npos when the block does not end in them. The end may straddle the two.
std::size_t EndIn(std::string_view held, std::string_view bytes) {
  for (std::size_t k = 3; k >= 1; --k) {
    if (held.ends_with(kBlockEnd.substr(0, k)) && bytes.starts_with(kBlockEnd.substr(k))) return 4 - k;
  }
  const std::size_t at = bytes.find(kBlockEnd);
  return at == std::string_view::npos ? std::string_view::npos : at + kBlockEnd.size();
}

// How much of the end sequence `held` already ends with.
int EndBegun(std::string_view held) {
  for (int k = 3; k >= 1; --k) {
    if (held.ends_with(kBlockEnd.substr(0, static_cast<std::size_t>(k)))) return k;
  }
  return 0;
}

}  // namespace

bool AlarmBlockReader::Append(std::string_view bytes) {
  const std::size_t wanted = block_.size() + bytes.size();
  if (wanted > capacity_) return false;
  // Grows in steps but never past the capacity (a vector reserves exactly).
  if (wanted > block_.capacity()) block_.reserve(std::min(capacity_, std::max(wanted, 2 * block_.capacity())));
  block_.insert(block_.end(), bytes.begin(), bytes.end());
  return true;
}

void AlarmBlockReader::Feed(std::string_view bytes, const std::function<void(std::string_view)>& onBlock) {
  while (!bytes.empty()) {
    if (skipping_) {
      // Drop up to and including the end of the oversized block.
      std::size_t used = 0;
      while (used < bytes.size() && tailMatched_ < 4) {
        const char c = bytes[used++];
        if (c == kBlockEnd[static_cast<std::size_t>(tailMatched_)]) {
          ++tailMatched_;
        } else {
          tailMatched_ = c == '\r' ? 1 : 0;
        }
      }
      bytes.remove_prefix(used);
      if (tailMatched_ == 4) {
        skipping_ = false;
        tailMatched_ = 0;
      }
      continue;
    }
    const std::string_view held(block_.data(), block_.size());
    const std::size_t end = EndIn(held, bytes);
    if (end == std::string_view::npos) {
      if (Append(bytes)) return;
      // Too long for a status block: drop it and skip to its end.
      tailMatched_ = EndBegun(held);
      Drop();
      skipping_ = true;
      continue;
    }
    if (Append(bytes.substr(0, end))) {
      onBlock(std::string_view(block_.data(), block_.size()));
      block_.clear();
    } else {
      Drop();
    }
    bytes.remove_prefix(end);
  }
}

void AlarmBlockReader::Drop() {
  ++dropped_;
  block_.clear();
  block_.shrink_to_fit();
}

void AlarmBlockReader::Reset() {
  block_.clear();
  skipping_ = false;
  tailMatched_ = 0;
}

std::string AlarmStatusValue(std::string_view block, std::string_view prefix) {
  const std::size_t at = block.find(prefix);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = block.substr(at + prefix.size());
  return std::string(rest.substr(0, rest.find("\r\n")));
}

std::string AlarmPinPrefix(int32_t pin) { return "peripheral.input_pin.pin(" + std::to_string(pin) + ").status="; }

std::string AlarmMotionPrefix(int32_t input) {
  return "video.input(" + std::to_string(input) + ").detection(motion).status=";
}

}  // namespace tuvo
