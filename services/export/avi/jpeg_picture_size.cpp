/*
 * Walks the marker segments of a JPEG from its start and takes width and height from the first
 * frame header it meets. Each step finds a marker, decides by its kind and jumps over the segment
 * by its stored length; input that breaks this pattern ends the walk without an answer.
 */
#include "services/export/avi/jpeg_picture_size.h"

namespace tuvo::exportavi {
namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kTem = 0x01;

uint32_t Be16(const uint8_t* at) { return static_cast<uint32_t>(at[0]) << 8 | at[1]; }

bool IsFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers without a length field.
bool IsStandalone(uint8_t marker) { return marker == kTem || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

std::optional<PictureSize> JpegPictureSize(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4 || data[0] != kMarker || data[1] != kSoi) return std::nullopt;
  size_t at = 2;
  while (at < size) {
    if (data[at] != kMarker) return std::nullopt;  // a segment must start here
    // Any number of fill bytes may precede the marker code.
    while (at < size && data[at] == kMarker) ++at;
    if (at >= size) return std::nullopt;
    const uint8_t marker = data[at++];
    if (IsStandalone(marker)) continue;
    if (marker == kEoi || marker == kSos || marker == 0x00) return std::nullopt;
    if (size - at < 2) return std::nullopt;
    const uint32_t length = Be16(data + at);
    // The length includes its own two bytes, and the walk still stands on them; the whole segment
    // must lie within the data before more of it is read.
    if (length < 2 || size - at < length) return std::nullopt;
    if (IsFrameHeader(marker)) {
      // length(2) precision(1) height(2) width(2) ...
      if (length < 7) return std::nullopt;
      // The bytes 00 11 08 01 E0 02 80 give height 0x01E0 = 480 and width 0x0280 = 640.
      const PictureSize picture{static_cast<int32_t>(Be16(data + at + 5)), static_cast<int32_t>(Be16(data + at + 3))};
      if (picture.width == 0 || picture.height == 0) return std::nullopt;
      return picture;
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace tuvo::exportavi
