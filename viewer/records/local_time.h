#pragma once
// The present local time of the framework clock as the viewer writes it.
#include <string>

#include "viewer/records/date_time_value.h"

namespace tuvo::viewer {

DateTimeValue LocalNow();
// "%Y%m%d%H%M%S000": the 17-digit time text with the milliseconds 000.
std::string LocalNowText17();

}  // namespace tuvo::viewer
