#pragma once
// The process-wide registry of trace contexts by thread. Tracing is decided
// once, when the implementation is made: it is on when the level setting of
// the logger "ThreadTrace" is 6 or more.
#include <atomic>
#include <cstdint>

#include "framework/base/lock/base_locked_map.h"
#include "framework/base/log/base_log.h"
#include "framework/base/object/util_singleton_handle.h"
#include "framework/base/log/util_trace_context.h"

namespace tuvo {

// The operating system's identifier of the calling thread.
uint32_t CurrentThreadId();

class BaseThreadTrace : public UtilSingletonHandle<BaseThreadTrace> {
 public:
  explicit BaseThreadTrace(int32_t slot = 0) : UtilSingletonHandle(slot) {}

  virtual bool IsEnabled() { TUVO_FORWARD(IsEnabled(), false); }
  // Registers a new context for the thread; false when it has one.
  virtual bool AddThread(uint32_t threadId) { TUVO_FORWARD(AddThread(threadId), false); }
  // Deletes the thread's context; false when it has none.
  virtual bool DeleteThread(uint32_t threadId) { TUVO_FORWARD(DeleteThread(threadId), false); }
  // A handle sharing the thread's context; empty when it has none.
  virtual UtilTraceContext GetContext(uint32_t threadId) { TUVO_FORWARD(GetContext(threadId), UtilTraceContext()); }
  virtual UtilTraceContext GetCurrentContext() { TUVO_FORWARD(GetCurrentContext(), UtilTraceContext()); }

 protected:
  explicit BaseThreadTrace(ImplementationRole role) : UtilSingletonHandle(role) {}
};

class BaseThreadTraceWin final : public BaseThreadTrace {
 public:
  static constexpr int32_t kEnableLevel = 6;

  explicit BaseThreadTraceWin(int32_t argument = 0);
  ~BaseThreadTraceWin() override;
  BaseThreadTraceWin(const BaseThreadTraceWin&) = delete;
  BaseThreadTraceWin& operator=(const BaseThreadTraceWin&) = delete;

  bool IsEnabled() override { return enabled_; }
  bool AddThread(uint32_t threadId) override;
  bool DeleteThread(uint32_t threadId) override;
  UtilTraceContext GetContext(uint32_t threadId) override;
  UtilTraceContext GetCurrentContext() override { return Lookup(CurrentThreadId(), 3); }
  BaseThreadTraceWin* GetSelf() { return this; }
  // Whether a registry with tracing on is alive: the trace scopes of the
  // busy paths ask this first and, with none, look up no registry at all.
  static bool AnyEnabled() { return enabledCount_.load(std::memory_order_acquire) > 0; }

 private:
  UtilTraceContext Lookup(uint32_t threadId, int32_t tag);

  BaseLog log_{5, 0, kMakeOwning};
  BaseLockedMap<uint32_t, UtilTraceContext> contexts_;
  bool enabled_ = false;
  static inline std::atomic<int32_t> enabledCount_{0};
};

}  // namespace tuvo
