#pragma once
// Frame-rate rules the stream objects share. A rate n > 0 is n pictures a
// second, -n one picture every n seconds, 0 none.
#include <cstdint>
#include <map>
#include <optional>

namespace tuvo {

// A client's requested rate as the picture objects accept it: 1..30, and
// with slow rates allowed -60..-1 and 0 as well; without them 0 and below
// become 1.
int32_t ClampPictureRate(int32_t rate, bool slowRatesAllowed);

// The rate a START is answered with: the rate the client's own stream
// session paces at. Without slow rates a rate of 0 or below fetches 1
// picture a second, but the session still thins to the rate asked (0 one
// picture in 10 s, -5 one in 5 s), so that rate is the answer; otherwise
// the clamped rate.
int32_t AnsweredPictureRate(std::optional<int32_t> asked, int32_t clamped);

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

// Seconds the picture watch (one look a second) allows on top of the
// not-connected time-out for the device's own interval at `rate` (the rate
// the watch runs for): a slow rate its period, every other rate one
// second, since at 1 picture a second (or just after a reconnect) a look
// can fall between two pictures of a healthy device.
int32_t PictureWatchAllowanceSeconds(int32_t rate, bool slowRatesAllowed);

}  // namespace tuvo
