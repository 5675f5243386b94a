#pragma once
// Datagrams as cameras send them, for the multicast tests and the fuzz
// corpus: RTP packets (optionally with sources, an extension and padding)
// carrying JPEG pictures cut into pieces.
#include <cstdint>
#include <string>
#include <vector>

namespace tuvo::test {

struct RtpOptions {
  int32_t csrcCount = 0;
  int32_t extensionWords = -1;  // -1: no extension
  int32_t padding = 0;
};

inline std::vector<uint8_t> RtpPacket(uint16_t key, bool marker, const std::vector<uint8_t>& data,
                                      const RtpOptions& options = {}) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(0x80 | (options.padding > 0 ? 0x20 : 0) |
                                                   (options.extensionWords >= 0 ? 0x10 : 0) | options.csrcCount),
                              static_cast<uint8_t>((marker ? 0x80 : 0) | 26), static_cast<uint8_t>(key >> 8),
                              static_cast<uint8_t>(key), 0, 0, 0x10, 0, 0xde, 0xad, 0xbe, 0xef};
  for (int32_t i = 0; i < options.csrcCount * 4; ++i) out.push_back(0xC0);
  if (options.extensionWords >= 0) {
    out.insert(out.end(), {0xBE, 0xDE, 0, static_cast<uint8_t>(options.extensionWords)});
    for (int32_t i = 0; i < options.extensionWords * 4; ++i) out.push_back(0xE0);
  }
  out.insert(out.end(), data.begin(), data.end());
  for (int32_t i = 1; i < options.padding; ++i) out.push_back(0);
  if (options.padding > 0) out.push_back(static_cast<uint8_t>(options.padding));
  return out;
}

// A JPEG-looking picture of `size` bytes: start marks, the declared size
// as text, filler, the end-of-image mark.
inline std::vector<uint8_t> TestPicture(int32_t size, uint8_t fill = 0x42) {
  std::vector<uint8_t> picture = {0xFF, 0xD8, 0xFF, 0xE0};
  const std::string text = "size = " + std::to_string(size) + ";";
  picture.insert(picture.end(), text.begin(), text.end());
  while (static_cast<int32_t>(picture.size()) < size - 2) picture.push_back(fill);
  picture.push_back(0xFF);
  picture.push_back(0xD9);
  return picture;
}

// The picture cut into `pieces` RTP packets starting at `key`.
inline std::vector<std::vector<uint8_t>> RtpPicture(uint16_t key, const std::vector<uint8_t>& picture, int32_t pieces) {
  std::vector<std::vector<uint8_t>> out;
  const size_t step = (picture.size() + pieces - 1) / pieces;
  for (int32_t i = 0; i < pieces; ++i) {
    const size_t from = std::min(picture.size(), i * step);
    const size_t to = std::min(picture.size(), from + step);
    out.push_back(RtpPacket(static_cast<uint16_t>(key + i), i == pieces - 1,
                            std::vector<uint8_t>(picture.begin() + static_cast<long>(from),
                                                 picture.begin() + static_cast<long>(to))));
  }
  return out;
}

}  // namespace tuvo::test
