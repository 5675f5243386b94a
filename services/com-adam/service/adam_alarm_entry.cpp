/*
 * Turns a trigger name, two intervals and successive polled levels into one alarm per unbroken
 * stretch of the condition.
 */
#include "services/com-adam/service/adam_alarm_entry.h"

#include <algorithm>

namespace tuvo::adam {

int32_t TriggerKind(const std::string& trigger) {
  if (trigger == "make") return AlarmEntry::kMake;
  if (trigger == "break") return AlarmEntry::kBreak;
  return AlarmEntry::kNone;
}

int32_t RequiredPolls(int32_t minIntervalMs, int32_t checkIntervalMs) {
  // 120 ms at 50 ms polls gives 120 / 50 + 1 = 3.
  return std::max(minIntervalMs, 0) / std::max(checkIntervalMs, 1) + 1;
}

bool CountPoll(AlarmEntry& entry, uint8_t level) {
  // An unknown level ends the condition like the opposite level does.
  const bool holds = (entry.kind == AlarmEntry::kMake && level == 0) || (entry.kind == AlarmEntry::kBreak && level == 1);
  if (!holds) {
    if (entry.kind != AlarmEntry::kNone) entry.counter = 0;
    return false;
  }
  ++entry.counter;
  if (entry.counter == entry.required) return true;
  // With 3 required, the next poll counts 4 and is set back to 3, so equality is not met again
  // before a reset.
  if (entry.counter > entry.required) entry.counter = entry.required;
  return false;
}

}  // namespace tuvo::adam
