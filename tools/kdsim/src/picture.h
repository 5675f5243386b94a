// Pictures as the device sends them: a JPEG whose first bytes carry the
// picture's length and a time stamp at fixed offsets, where the receiving
// session reads them, and which stays a valid JPEG for any decoder.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kdsim {

// Fixed places inside every picture (counted from the start code).
constexpr std::size_t kSizeTagOffset = 33;       // "size"
constexpr std::size_t kSizeValueOffset = 40;     // 11 decimal digits
constexpr std::size_t kStampTagOffset = 108;     // "timestamp"
constexpr std::size_t kStampValueOffset = 120;   // 17 characters of time text
constexpr std::size_t kPictureHeadSize = 137;    // SOI, JFIF APP0, comment with both fields
constexpr std::size_t kMinPictureSize = 512 + 2;  // receivers wait for 512 bytes behind the start code

// A decoded-ready JPEG without its start code and JFIF segment: what follows
// our own head.
struct PictureBody {
  std::vector<std::uint8_t> bytes;
};

// Takes an encoder's JPEG file and keeps what follows its SOI (and its JFIF
// APP0 segment when present). Rejects data without SOI or EOI.
std::optional<PictureBody> ExtractBody(std::span<const std::uint8_t> jpeg);

// Bytes of filler needed between head and body so that the picture has
// `wanted` bytes; 0 when the body alone is already as large. Filler is made of
// comment segments, so it is never shorter than 4 bytes.
std::size_t FillerFor(std::size_t body_size, std::size_t wanted);

// Comment segments making up exactly `bytes` bytes (bytes == 0 or >= 4).
std::vector<std::uint8_t> MakeFiller(std::size_t bytes);

// The head for a picture of `total` bytes stamped with `time17`.
std::vector<std::uint8_t> MakeHead(std::size_t total, const std::string& time17);

// "YYYYMMDDhhmmssmmm" in local time.
std::string TimeText17(std::chrono::system_clock::time_point t);

// Whole picture in one buffer (used by multicast and tests).
std::vector<std::uint8_t> BuildPicture(const PictureBody& body, std::size_t wanted_size, const std::string& time17);

// Reads the fields back the way the system's session does; nullopt when a tag
// is missing.
std::optional<long> ReadSizeField(std::span<const std::uint8_t> picture);
std::optional<std::string> ReadStampField(std::span<const std::uint8_t> picture);

}  // namespace kdsim
