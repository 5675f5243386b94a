#pragma once
// A crash (or a power cut) while a span is being written leaves that one
// file shorter than its header and index promise. The next start looks at
// the newest recordings and removes such a file, so that every file left
// is whole; only the span that was open is lost.
#include <cstdint>
#include <string>

#include "framework/base/log/base_log.h"

namespace tuvo::rec {

// How many of the newest recording files a start looks at: the writer has
// one file open at a time, so a crash cuts at most the newest.
inline constexpr int32_t kNewestFilesChecked = 2;

// True when the file at `path` is a recording cut short: its header, its
// index or its frames end before the header and index say they do.
bool IsCutRecording(const std::string& path);

// Removes the cut ones among the newest files below `recDir` (real day and
// hour folders only, no links followed); the number removed.
int32_t RemoveCutRecordings(const std::string& recDir, BaseLog& log);

}  // namespace tuvo::rec
