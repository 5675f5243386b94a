#pragma once
// The key of the value cipher: the installation's system name. Every
// program of one installation must read the same key, or it cannot read the
// others' ".cfg" files.
#include <string>

namespace tuvo {

// Where the system name is kept, and the name the programs pass.
inline constexpr const char* kSystemNameKey = "SOFTWARE\\Orvane\\Tuvo";
inline constexpr const char* kSystemNameValue = "systemName";
inline constexpr const char* kDefaultCipherKey = "qv5hw";

// The string setting `systemName` under the installation key when it is set
// and not empty, else "qv5hw". Read anew on every call.
std::string ValueCipherKey();

}  // namespace tuvo
