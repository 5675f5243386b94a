#pragma once
// Worker threads. A framework object does its background work in
// ThreadCall(n); a worker thread makes those calls, either periodically on a
// grid of an interval or once per request. Slot 0 of the thread factory
// serves one target (BaseThreadWin), slot 1 a table of one-time calls for many
// targets (BaseThreadShareWin).
#include <cstdint>

#include "framework/base/object/util_handle.h"

namespace tuvo {

enum BaseThreadSlot : int32_t { kThreadSingle = 0, kThreadShare = 1 };

class BaseThread : public UtilHandle<BaseThread> {
 public:
  BaseThread() : UtilHandle(0, 0, kMakeEmpty) {}
  BaseThread(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  BaseThread(const BaseThread&) = default;
  BaseThread(const BaseThread& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  BaseThread& operator=(const BaseThread&) = default;

  // The target whose ThreadCall runs (not owned); a name names the logger.
  virtual bool SetTarget(UtilObject* target, const char* name) { TUVO_FORWARD(SetTarget(target, name), false); }
  // Removes the target's pending call (shared threads only).
  virtual bool DeleteTarget(UtilObject* target) { TUVO_FORWARD(DeleteTarget(target), false); }
  virtual bool SetLog(int32_t level, const char* name) { TUVO_FORWARD(SetLog(level, name), false); }
  // firstDelayMs -1 stands for the interval.
  virtual bool Start(int32_t argument, bool periodic, int32_t intervalMs, int32_t firstDelayMs) {
    TUVO_FORWARD(Start(argument, periodic, intervalMs, firstDelayMs), false);
  }
  virtual bool Suspend() { TUVO_FORWARD(Suspend(), false); }
  // Queues one call of target->ThreadCall(argument) (shared threads only).
  virtual bool AddTarget(int32_t argument, UtilObject* target) { TUVO_FORWARD(AddTarget(argument, target), false); }
  // delayMs -1 stands for the interval; argument -1 for the thread's own.
  virtual bool Restart(bool immediate, int32_t argument, int32_t delayMs) {
    TUVO_FORWARD(Restart(immediate, argument, delayMs), false);
  }
  // -2 lowest .. 2 highest.
  virtual bool SetPriority(int32_t priority) { TUVO_FORWARD(SetPriority(priority), false); }
  virtual int32_t GetPriority() { TUVO_FORWARD(GetPriority(), 0); }

 protected:
  explicit BaseThread(ImplementationRole) {}
};

}  // namespace tuvo
