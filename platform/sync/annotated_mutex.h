#pragma once
// std::mutex with the thread-safety annotations the C++ library leaves out,
// and its two scoped locks: MutexLock (lock_guard) and UniqueMutexLock
// (unique_lock, for condition-variable waits). Members guarded by a plain
// std::mutex cannot be checked by the analysis; guarded by a Mutex they are.
#include <condition_variable>
#include <mutex>

#include "platform/sync/thread_annotations.h"

namespace tuvo {

class TUVO_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() TUVO_ACQUIRE() { mutex_.lock(); }
  void unlock() TUVO_RELEASE() { mutex_.unlock(); }
  bool try_lock() TUVO_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds the mutex from construction to destruction.
class TUVO_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) TUVO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() TUVO_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Holds the mutex from construction, may give it back and take it again, and
// is what a std::condition_variable waits with (Native()).
class TUVO_SCOPED_CAPABILITY UniqueMutexLock {
 public:
  explicit UniqueMutexLock(Mutex& mutex) TUVO_ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~UniqueMutexLock() TUVO_RELEASE() {}
  UniqueMutexLock(const UniqueMutexLock&) = delete;
  UniqueMutexLock& operator=(const UniqueMutexLock&) = delete;

  void lock() TUVO_ACQUIRE() { lock_.lock(); }
  void unlock() TUVO_RELEASE() { lock_.unlock(); }

  // The wait gives the mutex back and has it again when it returns, so the
  // analysis rightly sees it held throughout.
  std::unique_lock<std::mutex>& Native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tuvo
