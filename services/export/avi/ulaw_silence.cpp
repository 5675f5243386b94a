#include "services/export/avi/ulaw_silence.h"

#include <utility>

namespace tuvo::exportavi {
namespace {

// Codes and how often each occurs in the block.
constexpr std::pair<uint8_t, int> kCodes[] = {{0xFF, 292}, {0x7E, 114}, {0xFE, 81}, {0x7D, 12},
                                              {0xFD, 11},  {0x7C, 1},   {0xFB, 1}};

std::array<uint8_t, kSilenceBlockSize> Make() {
  // Fixed opening, then the remaining codes spread evenly (each code is
  // placed where its share of the block is furthest behind).
  constexpr uint8_t kOpening[] = {0xFF, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0xFE};
  std::array<uint8_t, kSilenceBlockSize> block{};
  int left[std::size(kCodes)];
  for (size_t c = 0; c < std::size(kCodes); ++c) left[c] = kCodes[c].second;
  size_t at = 0;
  for (uint8_t code : kOpening) {
    block[at++] = code;
    for (size_t c = 0; c < std::size(kCodes); ++c) {
      if (kCodes[c].first == code) --left[c];
    }
  }
  while (at < block.size()) {
    const int remaining = static_cast<int>(block.size() - at);
    size_t best = 0;
    double bestShare = -1;
    for (size_t c = 0; c < std::size(kCodes); ++c) {
      const double share = static_cast<double>(left[c]) / remaining;
      if (left[c] > 0 && share > bestShare) {
        bestShare = share;
        best = c;
      }
    }
    block[at++] = kCodes[best].first;
    --left[best];
  }
  return block;
}

}  // namespace

const std::array<uint8_t, kSilenceBlockSize>& UlawSilenceBlock() {
  static const std::array<uint8_t, kSilenceBlockSize> block = Make();
  return block;
}

bool IsUlawSilenceCode(uint8_t code) {
  for (const auto& [silence, count] : kCodes) {
    if (code == silence) return true;
  }
  return false;
}

}  // namespace tuvo::exportavi
