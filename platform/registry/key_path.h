#pragma once
// Where a key lives in the store.
//
// A key path is split on "\" and "/" (empty levels are dropped), each level
// is folded to lower case (ASCII letters) and becomes one folder below the
// store root; the key's values are the file ".values" in its folder. So
// "SOFTWARE\Orvane\Tuvo\tuvo.rec\conf" is
//   <root>/software/orvane/tuvo/tuvo.rec/conf/.values
// Inside a folder name, "%", control bytes and a leading "." are written as
// %XX: no key can be ".", "..", or collide with the store's own dot files.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tuvo::platform {

// The levels of `keyPath`, as given (not folded).
std::vector<std::string> SplitKeyPath(std::string_view keyPath);

// The folder name of one key level, and back.
std::string EncodeKeyLevel(std::string_view level);
std::string DecodeKeyLevel(std::string_view folderName);

// The folder of the key; `root` itself for a path with no levels.
std::filesystem::path KeyFolder(const std::filesystem::path& root, std::string_view keyPath);

// The file holding the values of the key in `keyFolder`.
std::filesystem::path ValuesFile(const std::filesystem::path& keyFolder);

}  // namespace tuvo::platform
