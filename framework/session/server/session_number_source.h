#pragma once
// Session numbers: drawn from the system's CSPRNG in 1 … 2^31-1, so a peer
// cannot guess another connection's number (a clock-derived number could be
// guessed and named to take a session over).
#include <cstdint>

namespace tuvo {

// A number in 1 … 2^31-1; 0 only when the random source fails.
int32_t DrawSessionNumber();

}  // namespace tuvo
