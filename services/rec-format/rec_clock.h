#pragma once
// The present in the store's time scale: milliseconds since 1970 in local
// standard time, read through the framework clock seam.
#include <cstdint>

namespace tuvo::rec {

int64_t RecNow();

}  // namespace tuvo::rec
