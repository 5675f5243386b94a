#pragma once
// One alarm channel of a module: its trigger and how many consecutive polls
// the trigger's condition must hold before one alarm is raised. "make" is a
// contact that closes (the module reads 0), "break" one that opens (it
// reads 1). An alarm is raised once when the condition has held for the
// required polls, and again only after the condition ended; a channel
// already in its condition when polling starts raises nothing.
#include <cstdint>
#include <string>

namespace tuvo::adam {

struct AlarmEntry {
  enum Kind : int32_t { kNone = 0, kMake = 1, kBreak = 2 };
  static constexpr int32_t kStartCounter = 1000;

  int32_t kind = kNone;
  int32_t required = 0;
  int32_t counter = kStartCounter;
};

// "make" and "break"; anything else is no trigger.
int32_t TriggerKind(const std::string& trigger);
// minInterval / checkInterval + 1 (a negative interval counts as 0).
int32_t RequiredPolls(int32_t minIntervalMs, int32_t checkIntervalMs);
// One poll's level (0, 1, or unknown) counted into the entry; true when the
// alarm is to be raised now.
bool CountPoll(AlarmEntry& entry, uint8_t level);

}  // namespace tuvo::adam
