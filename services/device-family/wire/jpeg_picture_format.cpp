/*
 * Recognises a picture by the tags at fixed places in its head, reads the length and time stamp
 * there, and writes the request for the stream. JpegStartCodePos accepts a start only when
 * JpegSizeField finds a length in it, so the length at a returned position is never 0. Nothing is
 * kept between calls.
 */
#include "services/device-family/wire/jpeg_picture_format.h"

#include <cstdio>
#include <cstring>

namespace tuvo {
namespace {

// Reads as many bytes as `text` is long without a bound of its own; the caller must have them at
// hand.
bool HasText(const uint8_t* at, const char* text) { return std::memcmp(at, text, std::strlen(text)) == 0; }

bool IsPlainWord(const std::string& text) {
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

int32_t JpegStartCodePos(const uint8_t* data, int32_t length) {
  if (length < kJpegMinPictureBytes) return -2;
  // The JFIF test reads up to i + 9. With 512 bytes the last i is 502 and the last byte read is
  // 511.
  for (int32_t i = 0; i < length - 9; ++i) {
    if (data[i] != 0xFF || data[i + 1] != 0xD8 || !HasText(data + i + kJpegJfifOffset, "JFIF")) continue;
    if (length - i < kJpegMinPictureBytes) return -2;
    // A head without a usable length cannot be assembled: look further.
    if (JpegSizeField(data + i) == 0) continue;
    return i;
  }
  return -1;
}

int32_t JpegSizeField(const uint8_t* picture) {
  if (!HasText(picture + kJpegSizeTagOffset, "size")) return 0;
  int64_t value = 0;
  int32_t k = 0;
  while (k < kJpegSizeDigits - 1 && picture[kJpegSizeValueOffset + k] == ' ') ++k;  // right-aligned
  // The blanks skipped above stop before the last place, so an all-blank field fails here. Eleven
  // digits fit int64_t, and the range is checked before narrowing.
  for (; k < kJpegSizeDigits; ++k) {
    const uint8_t c = picture[kJpegSizeValueOffset + k];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  if (value < kJpegMinPictureBytes || value > kJpegMaxPictureBytes) return 0;
  return static_cast<int32_t>(value);
}

std::optional<std::string_view> JpegTimeStampField(const uint8_t* picture) {
  if (!HasText(picture + kJpegStampTagOffset, "timestamp")) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(picture) + kJpegStampValueOffset, kJpegStampChars);
}

// Rates mostly go up to the next step: 7 becomes 8 with eModel and 10 without. Some go down, as 30
// does to 25 with eModel. Zero and rates above 30 match no row and reach the part below.
int32_t MapJpegFrameRate(int32_t f, bool eModel, bool under1Fps) {
  if (eModel) {
    if (f >= 1 && f <= 6) return f;
    if (f >= 7 && f <= 8) return 8;
    if (f >= 9 && f <= 12) return 12;
    if (f >= 13 && f <= 30) return 25;
  } else {
    if (f >= 1 && f <= 3) return f;
    if (f == 4) return 5;
    if (f == 5 || f == 6) return f;
    if (f >= 7 && f <= 10) return 10;
    if (f >= 11 && f <= 15) return 15;
    if (f >= 16 && f <= 30) return 30;
  }
  // Below one picture a second (or out of range).
  if (!under1Fps) return 1;
  // The interval is lengthened to the next step, so -25 becomes -30; below -60 the result is 1.
  if (f >= -60 && f <= -31) return -60;
  if (f >= -30 && f <= -21) return -30;
  if (f >= -20 && f <= -16) return -20;
  if (f >= -15 && f <= -11) return -15;
  if (f >= -10 && f <= -6) return -10;
  if (f >= -5 && f <= -4) return -5;
  if (f == -3 || f == -2) return f;
  return 1;
}

std::optional<std::string> JpegStreamRequest(const std::string& serviceName, int32_t channel, int32_t rate,
                                             const std::string& frameSize, const std::string& host) {
  char buffer[200];
  int n = 0;
  // A blank, line end or "&" in these words would change the request line or add to it.
  if (!IsPlainWord(host)) return std::nullopt;
  if (serviceName.find("tuvo.com.kd-109") != std::string::npos) {
    if (!IsPlainWord(frameSize)) return std::nullopt;
    n = std::snprintf(buffer, sizeof buffer, "GET /api/video?input=%d&framerate=%d&framesize=%s HTTP/1.1\r\nHost: %s\r\n\r\n",
                      channel + 1, rate, frameSize.c_str(), host.c_str());
  } else {
    n = std::snprintf(buffer, sizeof buffer, "GET /api/video?encode=jpeg&framerate=%d HTTP/1.1\r\nHost: %s\r\n\r\n",
                      rate, host.c_str());
  }
  // snprintf returns the length it needed, so 200 or more means the text was cut; 199 still fits
  // with its closing zero.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace tuvo
