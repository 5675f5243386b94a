/*
 * Keeps one trace context per thread id in a locked map. Lookups hand out a handle that shares the
 * stored context. Whether tracing is on is fixed in the constructor, and enabledCount_ lets
 * callers check for it without touching the map or its lock.
 */
#include "framework/base/log/base_thread_trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "framework/base/lock/base_lock_convention.h"

namespace tuvo {

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

BaseThreadTraceWin::BaseThreadTraceWin(int32_t /*argument*/) : BaseThreadTrace(ImplementationRole{}) {
  // Naming the logger comes first because that is what loads the level setting tested on the next
  // line.
  log_.SetName(BaseString("ThreadTrace"));
  enabled_ = log_.GetLevel() >= kEnableLevel;
  if (enabled_) enabledCount_.fetch_add(1, std::memory_order_release);
}

BaseThreadTraceWin::~BaseThreadTraceWin() {
  if (enabled_) enabledCount_.fetch_sub(1, std::memory_order_release);
}

bool BaseThreadTraceWin::AddThread(uint32_t threadId) {
  UtilTraceContext context(0, 0, kMakeOwning);
  BaseMutexLock lock(contexts_.OwnerLock());
  if (!LockOrReport(lock, contexts_.OwnerLock(), log_, 1)) return false;
  if (contexts_.Find(threadId)) return false;
  return contexts_.Add(threadId, context);
}

// The system can reuse thread ids, so an entry left behind would make AddThread fail for a later
// thread with the same id.
bool BaseThreadTraceWin::DeleteThread(uint32_t threadId) {
  BaseMutexLock lock(contexts_.OwnerLock());
  if (!LockOrReport(lock, contexts_.OwnerLock(), log_, 2)) return false;
  return contexts_.Find(threadId) && contexts_.Delete();
}

UtilTraceContext BaseThreadTraceWin::GetContext(uint32_t threadId) { return Lookup(threadId, 4); }

UtilTraceContext BaseThreadTraceWin::Lookup(uint32_t threadId, int32_t tag) {
  BaseMutexLock lock(contexts_.OwnerLock());
  // A context registered nowhere: unnamed, so it writes nothing.
  if (!LockOrReport(lock, contexts_.OwnerLock(), log_, tag)) return UtilTraceContext(0, 0, kMakeOwning);
  if (!contexts_.Find(threadId)) return UtilTraceContext();
  return UtilTraceContext(contexts_.GetCurrent(), kCopyShare);
}

}  // namespace tuvo
