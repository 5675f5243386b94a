#pragma once
// Time texts between the container and the playback service. The container
// speaks local clock time, 17 characters "YYYYMMDDhhmmss00h" whose last
// digit is a daylight-saving hint; the service speaks local standard time
// (the 17-digit system text, no daylight-saving hour).
#include <cstdint>
#include <string>

namespace tuvo::controls {

// True when the first 14 characters form a valid date and time and the
// text is 17 or 18 digits (a two-digit hint).
bool IsPlayTimeText(const std::string& text);

// The start time of an open as the service's text. Hint 0 lets the system
// decide daylight saving and moves a time inside the hour skipped at the
// start of daylight saving to the start of the hour after it; any other
// hint reads the time as daylight-saving time. The last three characters
// are the milliseconds (the hint digit counts as such).
std::string OpenTimeParam(const std::string& text);

// The seek time as the service's text: the whole second of the text, read
// by the hint (from position 16 on). `lastReported` is the service's last
// time answer, which decides the hints 7 and 11.
std::string SeekTimeParam(const std::string& text, const std::string& lastReported);

// A service time (local standard) as local clock time; empty when invalid.
std::string LocalClockText(const std::string& standard);

// The state code of a status text of the service.
int32_t PlayStateCode(const std::string& status);

}  // namespace tuvo::controls
