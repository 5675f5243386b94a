#pragma once
// Bounds of the SSP wire format that writer and reader share. The writer
// refuses what a reader would refuse, so nothing we send is dropped by our
// own peers.
#include <cstdint>
#include <string_view>

namespace tuvo {

// Bytes a reader takes for one token, counting the quotes of a quoted value,
// separators skipped before it and the byte that ends it. A written token
// (with its quotes) therefore stays below this.
inline constexpr int32_t kSspMaxTokenBytes = 999;
// Bytes of one header, from "SSP" to the end of the data line. Beyond it the
// reader drops the message ("header too long") and searches for the next.
inline constexpr int32_t kSspMaxHeaderBytes = 16384;
// Parameters and data items of one header, counted together.
inline constexpr int32_t kSspMaxItems = 1000;
// Largest payload: the largest memory-block class. A longer announced length
// is refused before anything is allocated.
inline constexpr int32_t kSspMaxPayloadBytes = 4194304;
// What follows a payload of at least one byte on a stream.
inline constexpr std::string_view kSspTrailer = "\r\n\r\n";

}  // namespace tuvo
