#pragma once
// Times of the recording store and where a span's file lives. Every time of
// the store is a count of milliseconds since 1970-01-01 00:00:00 in local
// standard time (universal time shifted by the zone's standard offset, never
// by daylight saving), so a span is plain integer arithmetic and its name,
// folders and index times are the same digits everywhere.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/time/time_text.h"

namespace tuvo::rec {

inline constexpr int64_t kSpanMs = 5000;

// "%04d%02d%02d%02d%02d%02d%03d" of the instant; empty outside years 1..9999.
std::string TimeText(int64_t lstMs);
// The same digits into the caller's buffer, without a new text: the index
// takes one a picture. The view is into `out`.
using tuvo::kTimeTextLength;
using tuvo::TimeTextBuffer;
std::string_view TimeTextInto(int64_t lstMs, TimeTextBuffer& out);
// Exactly 17 digits naming a real calendar instant; anything else is false
// and leaves `lstMs` alone.
bool ParseTimeText(std::string_view text, int64_t& lstMs);

// S of the span [S, S + 5 s) holding the instant.
int64_t SpanStartOf(int64_t lstMs);

// "YYYYMMDD" and "HH" of the span start: the day and hour folders.
std::string DayFolderName(int64_t spanStart);
std::string HourFolderName(int64_t spanStart);
// recDir/YYYYMMDD/HH/<time text of S>.ssa; a trailing "/" of recDir is not doubled.
std::string SpanFilePath(const std::string& recDir, int64_t spanStart);

}  // namespace tuvo::rec
