#pragma once
// The time text the audio blocks carry to their listeners.
#include <cstdint>
#include <string>

namespace tuvo {

// The 17-digit local standard time text of a wall time.
std::string WallTimeText(int64_t wallMs);

}  // namespace tuvo
