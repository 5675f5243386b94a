#pragma once
// The cipher's initial subkey array and S-boxes (generated; see
// tools/blowfish-tables/gen_blowfish_tables.py).
#include <array>
#include <cstddef>
#include <cstdint>

namespace tuvo::blowfish {

inline constexpr size_t kSubkeyCount = 18;
inline constexpr size_t kSboxCount = 4;
inline constexpr size_t kSboxSize = 256;

extern const std::array<uint32_t, kSubkeyCount> kInitialSubkeys;
extern const std::array<std::array<uint32_t, kSboxSize>, kSboxCount> kInitialSboxes;

}  // namespace tuvo::blowfish
