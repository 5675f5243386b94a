#pragma once
// WAV files (RIFF "WAVE"): the format chunk and the sample data of the
// uncompressed PCM forms the audio layer plays (8-bit unsigned or 16-bit
// signed, any channel count and rate). The bytes come from files anyone can
// put in place: every size is checked against what is there.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_output.h"

namespace tuvo {

struct WavSound {
  AudioFormat format;
  std::span<const uint8_t> frames;  // whole frames only, inside the parsed bytes
};

// The sound in `bytes`, or nothing with the reason in `error`.
std::optional<WavSound> ParseWav(std::span<const uint8_t> bytes, std::string& error);

// Files larger than this are refused before they are read.
inline constexpr size_t kWavFileLimit = 64u << 20;

// The whole file, or nothing with the reason (missing, too large).
std::optional<std::vector<uint8_t>> ReadWavFile(const std::string& path, std::string& error);

}  // namespace tuvo
