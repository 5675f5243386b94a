/*
 * Maps a key path to a folder below the store root: the path is split, each level is folded and
 * escaped, and the names are appended in turn. Decoding undoes the escapes but not the folding, so
 * the original letter case is lost.
 */
#include "platform/registry/key_path.h"

#include <cstdio>

#include "platform/registry/store_text.h"

namespace tuvo::platform {

std::vector<std::string> SplitKeyPath(std::string_view keyPath) {
  std::vector<std::string> levels;
  size_t start = 0;
  while (start <= keyPath.size()) {
    size_t end = keyPath.find_first_of("\\/", start);
    // The last level runs to the end, which puts start past the size and ends the loop: for "a\b"
    // start goes 0, 2, 4.
    if (end == std::string_view::npos) end = keyPath.size();
    if (end > start) levels.emplace_back(keyPath.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

std::string EncodeKeyLevel(std::string_view level) {
  std::string encoded;
  const std::string folded = FoldCase(level);
  for (size_t i = 0; i < folded.size(); ++i) {
    const auto byte = static_cast<unsigned char>(folded[i]);
    // Escaping "%" itself keeps names unambiguous: a level "%41" is stored as "%2541" and does not
    // come back as "A".
    if (byte < 0x20 || byte == 0x7f || byte == '%' || (i == 0 && byte == '.')) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      encoded += escaped;
    } else {
      encoded.push_back(folded[i]);
    }
  }
  return encoded;
}

std::string DecodeKeyLevel(std::string_view folderName) {
  std::string decoded;
  for (size_t i = 0; i < folderName.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands, so "50%" stays "50%".
    if (folderName[i] == '%' && i + 2 < folderName.size() && HexDigit(folderName[i + 1]) >= 0 &&
        HexDigit(folderName[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexDigit(folderName[i + 1]) * 16 + HexDigit(folderName[i + 2])));
      i += 2;
    } else {
      decoded.push_back(folderName[i]);
    }
  }
  return decoded;
}

std::filesystem::path KeyFolder(const std::filesystem::path& root, std::string_view keyPath) {
  std::filesystem::path folder = root;
  for (const std::string& level : SplitKeyPath(keyPath)) folder /= EncodeKeyLevel(level);
  return folder;
}

std::filesystem::path ValuesFile(const std::filesystem::path& keyFolder) { return keyFolder / ".values"; }

}  // namespace tuvo::platform
