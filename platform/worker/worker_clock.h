#pragma once
// The time the workers' timers and waits run on. platform/ knows no
// framework, so the framework's clock is handed in by the layer above
// (SetWorkerClock); until then the system's monotonic clock is used.
#include <cstdint>

namespace tuvo::platform {

struct WorkerClock {
  int64_t (*tickMs)();      // milliseconds of a monotonic clock
  bool (*isRealTime)();     // false while tests run time scaled or by hand
};

void SetWorkerClock(const WorkerClock& clock);
int64_t WorkerTickMs();
// How long a worker may block in one wait when `remainingMs` clock ms are
// left: the real time when the clock is real, else a short slice so that
// the clock is looked at again.
int WorkerWaitSliceMs(int64_t remainingMs);

}  // namespace tuvo::platform
