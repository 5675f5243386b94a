#pragma once
// Frame-rate rules the stream objects share. A rate n > 0 is n pictures a
// second, -n one picture every n seconds, 0 none.
#include <cstdint>
#include <map>

namespace tuvo {

// A client's requested rate as the picture objects accept it: 1..30, and
// with slow rates allowed -60..-1 and 0 as well; without them 0 and below
// become 1.
int32_t ClampPictureRate(int32_t rate, bool slowRatesAllowed);

// The highest rate of the map: the highest positive one; without any, and
// with slow rates allowed, the fastest slow one (-5 before -10); else 0.
int32_t HighestRequestedRate(const std::map<int32_t, int32_t>& rates, bool slowRatesAllowed);

// The rate whose picture period is the shortest (1000 / r ms, or -r s);
// 0 when no entry asks for pictures. Entries must be clamped first.
int32_t FastestRateByPeriod(const std::map<int32_t, int32_t>& rates);

// The not-connected time-out in seconds from the configured milliseconds:
// 0 stays 0, 1..4 s become 5, above 30 s become 30. Negative values become
// 30 for pictures and 5 for audio.
uint32_t PictureNotConnectSeconds(int32_t configuredMs);
uint32_t AudioNotConnectSeconds(int32_t configuredMs);

// Seconds a slow rate adds to the picture watch's time-out: the picture
// period rounded up to the next period the device offers.
int32_t SlowRateAllowanceSeconds(int32_t rate);

}  // namespace tuvo
