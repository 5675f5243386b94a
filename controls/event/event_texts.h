#pragma once
// The texts the event control raises for the event log's casts: one alarm
// text per "event" REPORT and one error text per "error" REPORT, joined by
// commas as the container reads every record (controls/common/record_text.h).
#include <cstdint>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::controls {

// A 17-digit time text from one kind of local time to another (base_time.h
// kinds). An empty text stays empty unless `emptyMeansNow`; any other text
// that is not 17 characters long gives the current time.
std::string ConvertTimeText(const std::string& text, int32_t fromKind, int32_t toKind, bool emptyMeansNow);

// The alarm text of an "event" REPORT's parameters (paths "/param/…"):
// fourteen fields; the five numbers and the number stay 0.
std::string AlarmTextOfReport(const UtilValues& values);
// The error text of an "error" REPORT: ten fields.
std::string ErrorTextOfReport(const UtilValues& values);

}  // namespace tuvo::controls
