#pragma once
// The picture format the devices' JPEG stream carries, and the stream
// request: where a picture starts, the length and time stamp its head
// carries at fixed offsets, and the frame rates a device takes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tuvo {

// A picture is at least this long; a start code is decided on only once
// this many bytes from it are at hand.
inline constexpr int32_t kJpegMinPictureBytes = 512;
// The largest picture kept: the largest memory-block class, so that every
// accepted picture can be published.
inline constexpr int32_t kJpegMaxPictureBytes = 4194304;

// Offsets counted from the start code 0xFF 0xD8.
inline constexpr int32_t kJpegJfifOffset = 6;         // "JFIF"
inline constexpr int32_t kJpegSizeTagOffset = 33;     // "size"
inline constexpr int32_t kJpegSizeValueOffset = 40;   // 11 decimal digits
inline constexpr int32_t kJpegSizeDigits = 11;
inline constexpr int32_t kJpegStampTagOffset = 108;   // "timestamp"
inline constexpr int32_t kJpegStampValueOffset = 120;  // 17 characters
inline constexpr int32_t kJpegStampChars = 17;

// The start of the first picture in `data`: -2 while too few bytes are at
// hand to decide (under kJpegMinPictureBytes in all, or behind the start
// code), -1 when none starts here. A start code whose head carries no
// usable length is passed over, so that the picture behind it is found.
int32_t JpegStartCodePos(const uint8_t* data, int32_t length);

// The length a picture's head declares (at least kJpegMinPictureBytes bytes
// must be readable at `picture`); 0 when the "size" tag is missing, the
// field holds anything but digits (after leading spaces), or the length is outside
// kJpegMinPictureBytes .. kJpegMaxPictureBytes.
int32_t JpegSizeField(const uint8_t* picture);

// The 17 characters of the head's time stamp, inside the picture (read
// once a picture: copying them into a kept text takes no allocation);
// nullopt without the "timestamp" tag.
std::optional<std::string_view> JpegTimeStampField(const uint8_t* picture);

// The frame rate a device is asked for. Positive rates go to the nearest
// rate the device takes (its (E)-model table when `eModel`); others ask
// for one picture every so many seconds when `under1Fps` is 1, else 1.
int32_t MapJpegFrameRate(int32_t rate, bool eModel, bool under1Fps);

// The stream request, or nullopt when it would not fit its 200 bytes or the
// frame size is not a plain word (letters, digits, "x", "-", "_", ".").
std::optional<std::string> JpegStreamRequest(const std::string& serviceName, int32_t channel, int32_t rate,
                                             const std::string& frameSize, const std::string& host);

}  // namespace tuvo
