/*
 * Limits the rates clients ask for, picks one rate for several clients and derives time-outs from
 * rates and configured values. Rates should pass ClampPictureRate before they go into a map for
 * FastestRateByPeriod. The functions keep no state.
 */
#include "services/device-family/objects/stream_rates.h"

#include <algorithm>

namespace tuvo {

int32_t ClampPictureRate(int32_t rate, bool slowRatesAllowed) {
  if (rate > 30) return 30;
  if (slowRatesAllowed) return std::max(rate, -60);
  return rate <= 0 ? 1 : rate;
}

int32_t AnsweredPictureRate(std::optional<int32_t> asked, int32_t clamped) {
  // With slow rates allowed, a request of 0 or below never clamps to 1, so this condition also
  // tells the two modes apart.
  return asked && *asked <= 0 && clamped == 1 ? *asked : clamped;
}

int32_t HighestRequestedRate(const std::map<int32_t, int32_t>& rates, bool slowRatesAllowed) {
  int32_t fastest = 0;
  int32_t slowest = 0;
  for (const auto& [number, rate] : rates) {
    if (rate > fastest) fastest = rate;
    // Despite its name, `slowest` ends as the negative rate nearest to 0: -10 and -5 give -5.
    if (rate < 0 && (slowest == 0 || rate > slowest)) slowest = rate;
  }
  if (fastest > 0) return fastest;
  return slowRatesAllowed ? slowest : 0;
}

int32_t FastestRateByPeriod(const std::map<int32_t, int32_t>& rates) {
  int64_t shortest = -1;
  for (const auto& [number, rate] : rates) {
    if (rate == 0) continue;
    // Rates 1 to 30 survive the whole-number division both ways: 30 gives 33 ms, and 1000 / 33 is
    // 30 again. A rate of -1 has the same 1000 ms as 1 and comes back as 1.
    const int64_t period = rate > 0 ? 1000 / static_cast<int64_t>(rate) : -1000 * static_cast<int64_t>(rate);
    if (period <= 0) continue;  // faster than the period rule can say; clamped rates never are
    if (shortest < 0 || period < shortest) shortest = period;
  }
  if (shortest < 0) return 0;
  if (shortest > 1000) return static_cast<int32_t>(-(shortest / 1000));
  return static_cast<int32_t>(1000 / shortest);
}

uint32_t PictureNotConnectSeconds(int32_t configuredMs) {
  const int32_t seconds = configuredMs / 1000;
  // The division drops fractions, so 999 ms counts as 0, and 2500 ms as 2, which is raised to 5
  // below.
  if (seconds == 0) return 0;
  if (seconds < 0 || seconds > 30) return 30;
  return static_cast<uint32_t>(std::max(seconds, 5));
}

uint32_t AudioNotConnectSeconds(int32_t configuredMs) {
  const int32_t seconds = configuredMs / 1000;
  if (seconds == 0) return 0;
  if (seconds > 30) return 30;
  return static_cast<uint32_t>(std::max(seconds, 5));
}

int32_t SlowRateAllowanceSeconds(int32_t rate) {
  // The tests run from slow to fast and the first match wins: -18 passes over 60 and 30 and gets
  // 20.
  if (rate >= -1) return 0;
  if (rate <= -31) return 60;
  if (rate <= -21) return 30;
  if (rate <= -16) return 20;
  if (rate <= -11) return 15;
  if (rate <= -6) return 10;
  if (rate <= -4) return 5;
  return -rate;  // -3 and -2
}

int32_t PictureWatchAllowanceSeconds(int32_t rate, bool slowRatesAllowed) {
  // A rate of -1 is left to the one second below, since SlowRateAllowanceSeconds would give it 0.
  if (slowRatesAllowed && rate < -1) return SlowRateAllowanceSeconds(rate);
  return 1;
}

}  // namespace tuvo
