/*
 * Builds and reads JPEG pictures that carry their total size and a time in a comment segment at
 * fixed offsets. ExtractBody cuts a source picture down to what follows its JFIF header, and
 * BuildPicture later puts a new head and optional filler before that body. The filler is settled
 * first because the head states the total, filler included. ReadSizeField and ReadStampField rely
 * on the layout that MakeHead writes, so they have to change together.
 */
#include "picture.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace kdsim {
namespace {
constexpr std::size_t kCommentStart = 20;  // after SOI (2) and the 18-byte JFIF segment
constexpr std::size_t kMaxSegment = 65535;
}  // namespace

std::optional<PictureBody> ExtractBody(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  // The end marker is required and stays in the body, so BuildPicture does not need to add one.
  if (jpeg[jpeg.size() - 2] != 0xFF || jpeg[jpeg.size() - 1] != 0xD9) return std::nullopt;
  std::size_t pos = 2;
  if (jpeg.size() >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
    // The length counts its own two bytes but not the two marker bytes before it, so the segment
    // ends at 4 + len: a length of 16 puts the body at byte 20.
    const std::size_t len = (jpeg[4] << 8) | jpeg[5];
    if (len < 2 || 4 + len > jpeg.size()) return std::nullopt;
    pos = 4 + len;
  }
  PictureBody b;
  b.bytes.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(pos), jpeg.end());
  return b;
}

std::size_t FillerFor(std::size_t body_size, std::size_t wanted) {
  const std::size_t natural = kPictureHeadSize + body_size;
  if (wanted <= natural) return 0;
  const std::size_t gap = wanted - natural;
  // A comment segment needs at least 4 bytes, so the picture can come out up to 3 bytes larger
  // than wanted: 1000 natural and 1002 wanted give 1004.
  return gap < 4 ? 4 : gap;
}

// The argument must be 0 or at least 4, as FillerFor ensures; with less, seg - 4 below would wrap
// around.
std::vector<std::uint8_t> MakeFiller(std::size_t bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes);
  while (bytes > 0) {
    // Each segment: FF FE, a length of 2 + payload, the payload.
    std::size_t seg = bytes > kMaxSegment + 2 ? kMaxSegment + 2 : bytes;
    // Never leave a remainder too small for a segment of its own.
    if (bytes - seg > 0 && bytes - seg < 4) seg -= 4;
    // For 65539 bytes the first segment would take 65537 and leave 2, so it shrinks to 65533 and
    // leaves 6. Its length field then holds 65531.
    const std::size_t len = seg - 2;
    out.push_back(0xFF);
    out.push_back(0xFE);
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(len & 0xFF));
    out.insert(out.end(), seg - 4, ' ');
    bytes -= seg;
  }
  return out;
}

std::vector<std::uint8_t> MakeHead(std::size_t total, const std::string& time17) {
  std::vector<std::uint8_t> h = {0xFF, 0xD8,                                      // SOI
                                 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,  // APP0
                                 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  std::string text = "picture; size = ";
  char digits[16];
  // Leading zeros keep the field at 11 digits, so what follows does not shift: 1234 becomes
  // 00000001234. The modulo keeps a larger total from widening it.
  std::snprintf(digits, sizeof digits, "%011llu", static_cast<unsigned long long>(total % 100000000000ULL));
  text += digits;
  text += "; ";
  // Converts the tag's offset in the picture into one within text by taking off the 20 bytes
  // before the segment and its 4 bytes of marker and length. Blanks then fill the space up to it.
  const std::size_t stamp_at = kStampTagOffset - kCommentStart - 4;
  text.resize(stamp_at, ' ');
  std::string t = time17;
  // Pads or cuts the time to 17 characters so that the head's length does not depend on the
  // argument.
  t.resize(17, '0');
  text += "timestamp = " + t;
  const std::size_t len = text.size() + 2;
  h.push_back(0xFF);
  h.push_back(0xFE);
  h.push_back(static_cast<std::uint8_t>(len >> 8));
  h.push_back(static_cast<std::uint8_t>(len & 0xFF));
  h.insert(h.end(), text.begin(), text.end());
  return h;
}

// The result is local time, so it follows the time zone of the process: 4 digits of year, 2 each
// for month, day, hour, minute and second, and 3 of milliseconds.
std::string TimeText17(std::chrono::system_clock::time_point t) {
  const auto secs = std::chrono::system_clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

std::vector<std::uint8_t> BuildPicture(const PictureBody& body, std::size_t wanted_size, const std::string& time17) {
  const std::size_t filler = FillerFor(body.bytes.size(), wanted_size);
  // This counts on MakeHead returning kPictureHeadSize bytes; if the head's text changes length,
  // the constant has to follow or the stated size will be wrong.
  const std::size_t total = kPictureHeadSize + filler + body.bytes.size();
  auto out = MakeHead(total, time17);
  auto fill = MakeFiller(filler);
  out.insert(out.end(), fill.begin(), fill.end());
  out.insert(out.end(), body.bytes.begin(), body.bytes.end());
  return out;
}

std::optional<long> ReadSizeField(std::span<const std::uint8_t> p) {
  // The length is tested first so that neither the tag comparison nor the digit loop reads past
  // the end.
  if (p.size() < kSizeValueOffset + 11 || std::memcmp(p.data() + kSizeTagOffset, "size", 4) != 0) return std::nullopt;
  long v = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    const char c = static_cast<char>(p[kSizeValueOffset + i]);
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<std::string> ReadStampField(std::span<const std::uint8_t> p) {
  if (p.size() < kStampValueOffset + 17 || std::memcmp(p.data() + kStampTagOffset, "timestamp", 9) != 0) {
    return std::nullopt;
  }
  // The 17 characters are returned as found, without a check that they are digits.
  return std::string(reinterpret_cast<const char*>(p.data()) + kStampValueOffset, 17);
}

}  // namespace kdsim
