// Time texts arrive in SSP parameters and file names: any bytes must give a
// result (0 or 1) and, when accepted, a 17-digit text back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/base/time/base_time.h"
#include "framework/base/object/util_factory.h"

namespace {
// Only what a time value needs: mutexes, strings and the time factory.
struct TimeFactories {
  tuvo::UtilObjectFactory<tuvo::BaseMutex> mutexes{1};
  tuvo::UtilObjectFactory<tuvo::BaseString> strings{1};
  tuvo::UtilObjectFactory<tuvo::BaseTime> times{1};
  tuvo::UtilFactoryEntry<tuvo::BaseMutexWin> mutex{0};
  tuvo::UtilFactoryEntry<tuvo::BaseStringWin> string{0};
  tuvo::UtilFactoryEntry<tuvo::BaseTimeWin> time{0};
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TimeFactories factories;
  if (size < 1) return 0;
  const int32_t kind = data[0] % 6;
  tuvo::BaseTime t(0, 0, tuvo::kMakeOwning);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (t.SetString(tuvo::BaseString(text), kind) == 0) {
    const std::string shown = t.GetString(tuvo::kTimeUtc).Str();
    if (shown.size() != 17) std::abort();
    tuvo::BaseTime back(0, 0, tuvo::kMakeOwning);
    // The text shows milliseconds above 999 as 999, so only the seconds must agree.
    if (back.SetString(tuvo::BaseString(shown), tuvo::kTimeUtc) != 0 || back.GetTime() != t.GetTime()) std::abort();
  }
  return 0;
}
