#pragma once
// Where the recordings are when no folder is configured.
#include <string>

namespace tuvo::rec {

// The recording folder when none is configured: one folder below the data
// folder, the same for the writer, the purge and the readers, so the purge
// always works where the writer writes and playback finds what it wrote.
std::string DefaultRecDir();

}  // namespace tuvo::rec
