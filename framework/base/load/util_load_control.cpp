/*
 * Turns CPU samples into client and server ratios, and shares out frame-rate budgets among
 * sessions. AddSample only refreshes the smoothed load; the ratios move when ControlStep next acts
 * on it. The budgets work apart from the ratios: a session must be added before SetRateAndGetRatio
 * grants it a rate, and its grant counts against the pool until a later request replaces it or the
 * session is removed. FrameRateReport puts both halves into one text.
 */
#include "framework/base/load/util_load_control.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <numeric>
#include <span>

namespace tuvo {

int32_t UtilLoadControl::Milli(int32_t fps) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{fps} * 1000, INT32_MIN, INT32_MAX));
}

UtilLoadControl::UtilLoadControl(const Settings& settings) : settings_(settings) {
  SetBudget(kClient, settings.maxRateClient);
  SetBudget(kServer, settings.maxRateServer);
  SetBudget(kServerPriority, settings.maxRateServerPriority);
}

void UtilLoadControl::AddSample(int32_t percent) {
  samples_[nextSample_] = percent;
  nextSample_ = (nextSample_ + 1) % samples_.size();
  const int32_t sum = std::accumulate(samples_.begin(), samples_.end(), 0);
  const auto [low, high] = std::minmax_element(samples_.begin(), samples_.end());
  // The ring starts as zeros, so load builds up gradually: two samples of 100 give (200 - 0 - 100)
  // / 4 = 25, five give 100.
  cpuLoad_ = (sum - *low - *high) / 4;
}

bool UtilLoadControl::ControlStep(int64_t nowMs) {
  // As an unsigned difference, a clock slightly behind the last step gives a huge gap, so the step
  // is taken.
  if (static_cast<uint32_t>(nowMs - lastStepMs_) <= static_cast<uint32_t>(settings_.controlPeriodMs)) return false;
  lastStepMs_ = nowMs;
  if (cpuLoad_ > settings_.maxLoad) {
    // Whole-number division: by default a load of 90 takes off 10 * 50 / 100 = 5, but 81 takes off
    // nothing.
    workRatio_ -= (cpuLoad_ - settings_.maxLoad) * settings_.downRate / 100;
  } else if (cpuLoad_ < settings_.minLoad) {
    workRatio_ += (settings_.minLoad - cpuLoad_) * settings_.upRate / 100;
  }
  // The client gives way first: at 40 the ratios are 40 and 100, at -30 they are 5 and 70. The
  // lower bound keeps the server ratio at 10 or more.
  workRatio_ = std::clamp(workRatio_, -90, 100);
  clientRatio_ = workRatio_ > 5 ? workRatio_ : 5;
  serverRatio_ = workRatio_ > 0 ? 100 : workRatio_ + 100;
  return true;
}

int32_t UtilLoadControl::Table::Get(const void* session) const {
  auto it = rates.find(session);
  return it == rates.end() ? 0 : it->second;
}

void UtilLoadControl::Table::Set(const void* session, int32_t value) {
  // Takes the old value out of the sum before the new one goes in.
  Erase(session);
  rates[session] = value;
  if (value > 0) sum += value;
}

void UtilLoadControl::Table::Erase(const void* session) {
  auto it = rates.find(session);
  if (it == rates.end()) return;
  if (it->second > 0) sum -= it->second;
  rates.erase(it);
}

namespace {
constexpr UtilLoadControl::Pool kClientPools[] = {UtilLoadControl::kClient};
constexpr UtilLoadControl::Pool kServerPools[] = {UtilLoadControl::kServer, UtilLoadControl::kServerPriority};
std::span<const UtilLoadControl::Pool> PoolsOf(bool server) {
  return server ? std::span<const UtilLoadControl::Pool>(kServerPools) : std::span<const UtilLoadControl::Pool>(kClientPools);
}
}  // namespace

void UtilLoadControl::Add(const void* session, bool server) {
  for (Pool pool : PoolsOf(server)) {
    // A zero entry uses no budget but makes Has true.
    pools_[pool].requested.Set(session, 0);
    pools_[pool].granted.Set(session, 0);
  }
}

void UtilLoadControl::Remove(const void* session, bool server) {
  for (Pool pool : PoolsOf(server)) {
    pools_[pool].requested.Erase(session);
    pools_[pool].granted.Erase(session);
  }
}

UtilLoadControl::Decision UtilLoadControl::SetRateAndGetRatio(Pool pool, const void* session, int32_t rate) {
  Budget& b = pools_[pool];
  if (!b.requested.Has(session) || !b.granted.Has(session)) return {};
  int32_t request = 0;
  if (rate > 0) {
    request = Milli(rate);
  } else if (rate < 0) {
    // One frame every 4 seconds (-4) becomes 250.
    request = -1000 / rate;
  }
  b.requested.Set(session, request);
  const int32_t granted = b.granted.Get(session);
  // The session's own grant is left out, since the new one replaces it. Requests up to one frame
  // per second pass even when the budget is spent.
  if (request > 1000 && b.budget < request + b.granted.sum - granted) {  // 64-bit: no wrap
    if (granted <= 1000) {
      b.granted.Set(session, 1000);
      return {1, true};
    }
    // A refused raise keeps the earlier grant; the remaining budget is not handed out in part.
    return {granted / 1000, true};
  }
  b.granted.Set(session, request);
  return {rate, false};
}

bool UtilLoadControl::FrameRateReport(std::string& message) {
  bool changed = false;
  for (Budget& b : pools_) {
    // A change of budget or load alone triggers no report.
    changed |= b.requested.sum != b.reportedRequested || b.granted.sum != b.reportedGranted;
  }
  if (!changed) return false;
  for (Budget& b : pools_) {
    b.reportedRequested = b.requested.sum;
    b.reportedGranted = b.granted.sum;
  }
  const auto fps = [](int64_t milli) { return static_cast<int32_t>(std::clamp<int64_t>(milli / 1000, INT32_MIN, INT32_MAX)); };
  char text[256];
  std::snprintf(text, sizeof text, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d", fps(pools_[kClient].budget),
                fps(pools_[kClient].requested.sum), fps(pools_[kClient].granted.sum), fps(pools_[kServer].budget),
                fps(pools_[kServer].requested.sum), fps(pools_[kServer].granted.sum),
                fps(pools_[kServerPriority].budget), fps(pools_[kServerPriority].requested.sum),
                fps(pools_[kServerPriority].granted.sum), cpuLoad_, clientRatio_, serverRatio_);
  message = text;
  return true;
}

}  // namespace tuvo
