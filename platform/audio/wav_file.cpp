/*
 * Loads a WAV file into memory and finds the samples in it. ReadWavFile checks the kind and size
 * of the file before reading it whole; ParseWav then walks the chunks, remembers the format and
 * returns at the data chunk. The result is a view into the caller's bytes, which must outlive it.
 * Both report a failure as an empty result with the reason in `error`.
 */
#include "platform/audio/wav_file.h"

#include <fstream>
#include <system_error>

#include <sys/stat.h>

namespace tuvo {
namespace {

// Does no bounds check, like the two helpers below: the caller makes sure that the bytes are
// there.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t Le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

bool Tag(std::span<const uint8_t> b, size_t at, const char* tag) {
  for (size_t i = 0; i < 4; ++i) {
    if (b[at + i] != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xfffe;
// These limits let the values fit the int32_t fields of AudioFormat.
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 192000;

}  // namespace

std::optional<WavSound> ParseWav(std::span<const uint8_t> bytes, std::string& error) {
  // The length is tested first, so the tags are compared only when all 12 bytes exist.
  if (bytes.size() < 12 || !Tag(bytes, 0, "RIFF") || !Tag(bytes, 8, "WAVE")) {
    error = "not a RIFF WAVE file";
    return std::nullopt;
  }
  std::optional<AudioFormat> format;
  size_t at = 12;
  // Chunks: a 4-byte tag, a 32-bit size, the data, a pad byte after odd sizes.
  while (bytes.size() - at >= 8) {
    const uint32_t size = Le32(bytes, at + 4);
    const size_t body = at + 8;
    const size_t available = bytes.size() - body;
    if (Tag(bytes, at, "fmt ")) {
      // The fields read below end at byte 16 of the body, so a shorter chunk cannot hold them.
      if (size < 16 || size > available) {
        error = "bad format chunk";
        return std::nullopt;
      }
      const uint16_t code = Le16(bytes, body);
      const uint32_t channels = Le16(bytes, body + 2);
      const uint32_t rate = Le32(bytes, body + 4);
      const uint32_t bits = Le16(bytes, body + 14);
      if (code != kFormatPcm && code != kFormatExtensible) {
        error = "not PCM";
        return std::nullopt;
      }
      if (channels < 1 || channels > kMaxChannels || rate < kMinRate || rate > kMaxRate ||
          (bits != 8 && bits != 16)) {
        error = "unsupported sample format";
        return std::nullopt;
      }
      // A further format chunk before the data replaces this one.
      format = AudioFormat{static_cast<int32_t>(rate), static_cast<int32_t>(channels), static_cast<int32_t>(bits)};
    } else if (Tag(bytes, at, "data")) {
      // The data chunk ends the walk, so a format that follows it would never be seen.
      if (!format) {
        error = "data before the format chunk";
        return std::nullopt;
      }
      // A size past the end (files cut short, or streamed with a size
      // never filled in) plays what is there.
      const size_t length = std::min<size_t>(size, available);
      // Not zero, as at least one channel of 8 or 16 bits was required above. Three bytes of
      // 16-bit mono give 3 - 3 % 2 = 2.
      const size_t frameBytes = static_cast<size_t>(format->FrameBytes());
      return WavSound{*format, bytes.subspan(body, length - length % frameBytes)};
    }
    if (size > available) break;
    at = body + size + (size & 1u);
    // An odd chunk that ends the file without its pad byte puts `at` one past the end, where the
    // unsigned subtraction in the loop condition would wrap to a huge number.
    if (at > bytes.size()) break;
  }
  error = format ? "no data chunk" : "no format chunk";
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> ReadWavFile(const std::string& path, std::string& error) {
  struct stat info {};
  // Folders and devices are refused here too, with the same reason as a missing file.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "file not found";
    return std::nullopt;
  }
  // Checked before the buffer is allocated; a file of exactly the limit is accepted.
  if (static_cast<uint64_t>(info.st_size) > kWavFileLimit) {
    error = "file too large";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  // A file that has shrunk since stat gives a short read, which counts as a failure. An empty one
  // reads successfully, and ParseWav then refuses it.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    error = "file not readable";
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace tuvo
