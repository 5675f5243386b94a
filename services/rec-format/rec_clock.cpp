#include "services/rec-format/rec_clock.h"

#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"

namespace tuvo::rec {

// Taken several times a picture: the wall time of the clock seam and the
// zone's standard offset as last loaded, without a lock.
int64_t RecNow() { return LocalStandardMs(Clock::WallMs()); }

}  // namespace tuvo::rec
