// The timetable keys come from configuration files: any text must parse or
// be refused, and whatever parses must answer for any moment.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/schedule/plan/schedule_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Five keys separated by newlines: start, end, term start, term end, repeat.
  std::string_view keys[5];
  std::string_view rest = text;
  for (std::string_view& key : keys) {
    const size_t end = rest.find('\n');
    key = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  tuvo::schedule::SchedulePlan plan;
  tuvo::schedule::ParseClockTime(keys[0], plan.start);
  tuvo::schedule::ParseClockTime(keys[1], plan.end);
  tuvo::schedule::ParseMonthDay(keys[2], false, plan.termStart);
  tuvo::schedule::ParseMonthDay(keys[3], true, plan.termEnd);
  plan.repeat = tuvo::schedule::ParseRepeat(keys[4]);
  for (int32_t day = 0; day < 7; ++day) {
    const tuvo::schedule::WallFields t{2024, 1 + day, 1 + day * 4, day, day * 3, day * 9};
    (void)plan.IsScheduled(t);
  }
  return 0;
}
