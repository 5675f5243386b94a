#pragma once
// The picture size of a JPEG, read from its frame header by walking the
// marker segments: application segments (EXIF with its thumbnail, JFIF)
// are skipped whole, so a thumbnail's own frame header is never taken for
// the picture's. Any start-of-frame kind counts (baseline, progressive,
// lossless, arithmetic); DHT, JPG and DAC share that marker range but are
// not frame headers.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tuvo::exportavi {

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Nothing when the bytes are no JPEG, end before a frame header, or the
// frame header names a zero width or height.
std::optional<PictureSize> JpegPictureSize(const uint8_t* data, size_t size);

}  // namespace tuvo::exportavi
