#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace tuvo {
namespace {

using Steady = std::chrono::steady_clock;
using System = std::chrono::system_clock;

int64_t RealWallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(System::now().time_since_epoch()).count();
}

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch()).count();
}

// Clock time = anchorTick + scale * (real milliseconds now - anchorRealMs),
// or, while manual, anchorTick + manualElapsed. Real time is counted in whole
// steady milliseconds, as the lock-free path counts it, and each change reads
// the real clock once: so a change of mode, scale or offset never moves time
// back, and an offset of N ms moves it by exactly N (a test that steps over
// a time-out by its length must land past it). Wall time follows tick time
// from the wall value it had at the anchor.
struct ClockState {
  Mutex mutex;
  int64_t anchorRealMs = SteadyUs() / 1000;
  int64_t anchorTick = anchorRealMs;
  int64_t anchorWall = RealWallMs();
  double scale = 1.0;
  bool manual = false;
  int64_t manualElapsed = 0;
  std::atomic<bool> plain{true};
  // While plain: tick = steady milliseconds + plainDelta, read without lock.
  std::atomic<int64_t> plainDelta{0};
  // While plain: wall = steady milliseconds + plainWallDelta, read without
  // lock too (a time text per picture reads it).
  std::atomic<int64_t> plainWallDelta{anchorWall - anchorRealMs};

  int64_t TickUsAt(int64_t realUs) const {
    if (manual) return (anchorTick + manualElapsed) * 1000;
    return anchorTick * 1000 + static_cast<int64_t>(static_cast<double>(realUs - anchorRealMs * 1000) * scale);
  }
  int64_t TickAt(int64_t realMs) const {
    if (manual) return anchorTick + manualElapsed;
    return anchorTick + static_cast<int64_t>(static_cast<double>(realMs - anchorRealMs) * scale);
  }
  int64_t TickUsLocked() const { return TickUsAt(SteadyUs()); }
  int64_t TickLocked() const { return TickAt(SteadyUs() / 1000); }

  // Re-anchors at the current instant so that later changes of the mode or
  // the scale keep time continuous.
  void Reanchor() {
    const int64_t realMs = SteadyUs() / 1000;
    const int64_t tick = TickAt(realMs);
    anchorWall += tick - anchorTick;
    anchorTick = tick;
    anchorRealMs = realMs;
    manualElapsed = 0;
  }

  void UpdatePlain() {
    plainDelta = anchorTick - anchorRealMs;
    plainWallDelta = anchorWall - anchorRealMs;
    plain = !manual && scale == 1.0;
  }
};

ClockState& State() {
  static ClockState state;
  return state;
}

}  // namespace

int64_t Clock::TickMs() {
  auto& s = State();
  if (s.plain.load(std::memory_order_acquire)) {
    return SteadyUs() / 1000 + s.plainDelta.load(std::memory_order_relaxed);
  }
  MutexLock lock(s.mutex);
  return s.TickLocked();
}

int64_t Clock::TickUs() {
  auto& s = State();
  if (s.plain.load(std::memory_order_acquire)) {
    return SteadyUs() + s.plainDelta.load(std::memory_order_relaxed) * 1000;
  }
  MutexLock lock(s.mutex);
  return s.TickUsLocked();
}

int64_t Clock::WallMs() {
  auto& s = State();
  if (s.plain.load(std::memory_order_acquire)) {
    return SteadyUs() / 1000 + s.plainWallDelta.load(std::memory_order_relaxed);
  }
  MutexLock lock(s.mutex);
  return s.anchorWall + (s.TickLocked() - s.anchorTick);
}

bool Clock::IsPlain() { return State().plain.load(std::memory_order_relaxed); }

std::chrono::nanoseconds Clock::RealUntil(int64_t deadlineTick) {
  auto& s = State();
  MutexLock lock(s.mutex);
  const int64_t left = std::max<int64_t>(deadlineTick - s.TickLocked(), 0);
  if (s.manual) return kSlice;
  const auto real = std::chrono::duration<double, std::milli>(static_cast<double>(left) / s.scale);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(real) + std::chrono::microseconds(50);
  if (s.scale != 1.0) ns = std::min<std::chrono::nanoseconds>(ns, kSlice);
  return ns;
}

void Clock::SleepMs(int64_t ms) {
  Mutex m;
  std::condition_variable cv;
  UniqueMutexLock lock(m);
  WaitFor(cv, lock.Native(), std::max<int64_t>(ms, 0), [] { return false; });
}

void Clock::SetScale(double scale) {
  auto& s = State();
  MutexLock lock(s.mutex);
  s.Reanchor();
  s.scale = scale > 0 ? scale : 1.0;
  s.UpdatePlain();
}

void Clock::Offset(int64_t ms) {
  auto& s = State();
  MutexLock lock(s.mutex);
  s.Reanchor();
  s.anchorTick += ms;
  s.anchorWall += ms;
  s.UpdatePlain();
}

void Clock::SetWallMs(int64_t wallMs) {
  auto& s = State();
  MutexLock lock(s.mutex);
  s.Reanchor();
  s.anchorWall = wallMs;
  s.UpdatePlain();
}

void Clock::SetManual(bool manual) {
  auto& s = State();
  MutexLock lock(s.mutex);
  s.Reanchor();
  s.manual = manual;
  s.UpdatePlain();
}

void Clock::Advance(int64_t ms) {
  auto& s = State();
  MutexLock lock(s.mutex);
  if (s.manual) {
    s.manualElapsed += ms;
  } else {
    s.Reanchor();
    s.anchorTick += ms;
    s.anchorWall += ms;
    s.UpdatePlain();
  }
}

void Clock::Reset() {
  auto& s = State();
  MutexLock lock(s.mutex);
  s.Reanchor();
  s.manual = false;
  s.scale = 1.0;
  s.anchorWall = RealWallMs();
  s.UpdatePlain();
}

}  // namespace tuvo
