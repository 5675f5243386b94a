#pragma once
// std::shared_mutex with the thread-safety annotations the C++ library
// leaves out, and its two scoped locks: WriterMutexLock (one holder, as
// std::unique_lock) and ReaderMutexLock (one of many, as std::shared_lock).
#include <shared_mutex>

#include "platform/sync/thread_annotations.h"

// The caller holds the lock at least as a reader; the function takes or
// gives back a reader's hold.
#define TUVO_REQUIRES_SHARED(...) TUVO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define TUVO_ACQUIRE_SHARED(...) TUVO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define TUVO_RELEASE_SHARED(...) TUVO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))

namespace tuvo {

class TUVO_CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() TUVO_ACQUIRE() { mutex_.lock(); }
  void unlock() TUVO_RELEASE() { mutex_.unlock(); }
  void lock_shared() TUVO_ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void unlock_shared() TUVO_RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

// Holds the mutex alone from construction to destruction.
class TUVO_SCOPED_CAPABILITY WriterMutexLock {
 public:
  explicit WriterMutexLock(SharedMutex& mutex) TUVO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~WriterMutexLock() TUVO_RELEASE() { mutex_.unlock(); }
  WriterMutexLock(const WriterMutexLock&) = delete;
  WriterMutexLock& operator=(const WriterMutexLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds the mutex as one of its readers from construction to destruction.
class TUVO_SCOPED_CAPABILITY ReaderMutexLock {
 public:
  explicit ReaderMutexLock(SharedMutex& mutex) TUVO_ACQUIRE_SHARED(mutex) : mutex_(mutex) {
    mutex_.lock_shared();
  }
  ~ReaderMutexLock() TUVO_RELEASE() { mutex_.unlock_shared(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  SharedMutex& mutex_;
};

}  // namespace tuvo
