#pragma once
// The block that fills an audio track where nothing was recorded: 512
// µ-law codes of the lowest segment within four steps of zero (very quiet
// noise rather than a digital zero, which some players treat as a dropout).
#include <array>
#include <cstddef>
#include <cstdint>

namespace tuvo::exportavi {

inline constexpr size_t kSilenceBlockSize = 512;

const std::array<uint8_t, kSilenceBlockSize>& UlawSilenceBlock();

// Whether a byte is one of the codes the silence block is made of.
bool IsUlawSilenceCode(uint8_t code);

}  // namespace tuvo::exportavi
