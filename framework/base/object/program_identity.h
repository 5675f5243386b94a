#pragma once
// The running program's base name and the settings-store keys derived from
// it. Taken once from the executable; every framework object that reads
// settings uses these, so one program never reads another's keys.
#include <string>

namespace tuvo {

// The executable's file name without a trailing ".exe" ("tuvo.rec" stays
// "tuvo.rec"); "tuvo" when the system does not tell.
const std::string& ProgramBaseName();

// "SOFTWARE\Orvane\Tuvo\<program>\conf": the program's integer settings and `path`.
std::string ProgramSettingsKey();

// "SOFTWARE\Orvane\TUVO\<program>\log": per-logger thresholds. Keys match
// without regard to case, so this sits beside the settings key.
std::string ProgramLogKey();

// "SOFTWARE\Orvane\Tuvo": settings shared by every program of an
// installation (the system name).
std::string InstallationSettingsKey();

// The folder name below the program and data folders: the program's `path`
// setting when it is set and at most 19 characters long, else "tuvo".
// Read anew on every call.
std::string ConfiguredFolderName();

}  // namespace tuvo
