#pragma once
// The picture the demo stream object sends: a small, valid JPEG.
#include <cstdint>
#include <span>

namespace tuvo::demo {

std::span<const uint8_t> TestPicture();

}  // namespace tuvo::demo
