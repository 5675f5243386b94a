#pragma once
// WAV files made in memory, and written into a test's folder.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tuvo::test {

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A RIFF WAVE file of `data` in the given PCM form; `extra` chunks go
// between the format and the data chunk.
inline std::vector<uint8_t> MakeWav(const std::vector<uint8_t>& data, uint32_t rate = 8000, uint16_t channels = 1,
                                    uint16_t bits = 16, const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  PutLe(out, static_cast<uint32_t>(4 + 24 + extra.size() + 8 + data.size()), 4);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);
  PutLe(out, channels, 2);
  PutLe(out, rate, 4);
  PutLe(out, rate * channels * bits / 8, 4);
  PutLe(out, channels * bits / 8, 2);
  PutLe(out, bits, 2);
  out.insert(out.end(), extra.begin(), extra.end());
  PutTag(out, "data");
  PutLe(out, static_cast<uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tuvo::test
