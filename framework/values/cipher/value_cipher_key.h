#pragma once
// The key of the value cipher: the installation's system name. Every
// program of one installation must read the same key, or it cannot read the
// others' ".cfg" files.
#include <string>

namespace tuvo {

// The name the services pass to the framework start.
inline constexpr const char* kServiceSystemName = "qv5hw";

// The system name of the system information (the `systemName` setting, or
// the name the program passed to the framework start); the services' name
// when the process has no system information.
std::string ValueCipherKey();

}  // namespace tuvo
