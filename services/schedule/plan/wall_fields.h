#pragma once
// The local wall-clock fields (daylight saving applied) of a moment of the
// framework clock: the timetable is written in the time people read.
#include <cstdint>

#include "services/schedule/plan/schedule_plan.h"

namespace tuvo::schedule {

// Fields of now plus `offsetMs`; false when the clock cannot be read.
bool WallFieldsFromNow(int32_t offsetMs, WallFields& out);

}  // namespace tuvo::schedule
