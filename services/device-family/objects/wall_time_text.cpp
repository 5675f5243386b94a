/*
 * Turns a wall time into text by forwarding to LocalStandardTimeText.
 */
#include "services/device-family/objects/wall_time_text.h"

#include "framework/base/time/base_time.h"

namespace tuvo {

std::string WallTimeText(int64_t wallMs) { return LocalStandardTimeText(wallMs); }

}  // namespace tuvo
