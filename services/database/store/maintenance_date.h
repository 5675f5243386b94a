#pragma once
// Dates of the daily maintenance: the record of the last run (an OLE
// automation date: days since 1899-12-30 00:00, the fraction the time of
// day) and the cut-off of the deletion.
#include <array>
#include <cstdint>
#include <string>

namespace tuvo::database {

struct LocalDateTime {
  int32_t year = 1899;
  int32_t month = 12;
  int32_t day = 30;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;

  bool SameDay(const LocalDateTime& other) const {
    return year == other.year && month == other.month && day == other.day;
  }
};

double ToOleDate(const LocalDateTime& time);
// Values that are not finite or lie outside years 1..9999 give 1899-12-30.
LocalDateTime FromOleDate(double days);

// The 8 bytes of the record (the double's little-endian form) and back; a
// record of another length reads as 0.0.
std::array<uint8_t, 8> OleDateBytes(double days);
double OleDateFromBytes(const uint8_t* bytes, size_t size);

// "YYYYMMDD000000000" of the day `savePeriodDays` before `time`'s day.
std::string CutOffText(const LocalDateTime& time, int32_t savePeriodDays);

// Whether the run of `now`'s day is due: not yet run today, and the time of
// day has passed hour:minute.
bool MaintenanceDue(const LocalDateTime& now, const LocalDateTime& last, int32_t hour, int32_t minute);

}  // namespace tuvo::database
