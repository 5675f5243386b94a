#pragma once
// The member through which an object owns a framework mutex, and the scoped
// lock that takes it with a method's tag.
#include <cstdint>

#include "framework/base/lock/base_mutex.h"
#include "framework/base/object/util_factory.h"
#include "platform/sync/thread_annotations.h"

namespace tuvo {

// A capability for the thread-safety analysis: members name their holder in
// TUVO_GUARDED_BY, and BaseMutexLock takes it.
class TUVO_CAPABILITY("mutex") BaseMutexHolder {
 public:
  // A mutex from the mutex factory's slot; a wait time of 0 or -1 gives the
  // default 2000 ms. Before the mutex factory exists the holder has none,
  // and every lock through it fails.
  explicit BaseMutexHolder(int32_t waitMs = 0, int32_t slot = 0) : slot_(slot) {
    if (auto* factory = UtilObjectFactory<BaseMutex>::Instance()) mutex_ = factory->Create(slot, waitMs);
  }
  // A mutex its owner keeps inside itself, for objects made by the thousand
  // a second (a message a picture), whose factory mutex would be one more
  // allocation each. It must outlive the holder.
  explicit BaseMutexHolder(BaseMutexWin& embedded) : mutex_(&embedded), slot_(kEmbedded) {}
  ~BaseMutexHolder() {
    if (slot_ == kEmbedded) return;
    auto* factory = UtilObjectFactory<BaseMutex>::Instance();
    if (mutex_ != nullptr) {
      if (factory != nullptr) {
        factory->Release(slot_, mutex_);
      } else {
        delete mutex_;
      }
    }
  }
  BaseMutexHolder(const BaseMutexHolder&) = delete;
  BaseMutexHolder& operator=(const BaseMutexHolder&) = delete;

  BaseMutex* Get() const { return mutex_; }
  // The tag of the method holding the mutex, -1 when free or when there is none.
  int32_t GetLockTag() const { return mutex_ != nullptr ? mutex_->GetLockTag() : -1; }

 private:
  static constexpr int32_t kEmbedded = -1;  // no factory slot: the owner's own mutex
  BaseMutex* mutex_ = nullptr;
  int32_t slot_;
};

// Bound to one holder and created unlocked: the analysis sees the holder
// taken when Lock returns true and given back by Unlock or the destructor.
// It is a capability itself as well, so that a helper taking a scoped lock
// by reference (LockOrReport) can say it takes it.
class TUVO_SCOPED_CAPABILITY TUVO_CAPABILITY("mutex") BaseMutexLock {
 public:
  explicit BaseMutexLock(const BaseMutexHolder& holder) TUVO_EXCLUDES(holder) : mutex_(holder.Get()) {}
  ~BaseMutexLock() TUVO_RELEASE() {
    if (held_) Unlock();
  }
  BaseMutexLock(const BaseMutexLock&) = delete;
  BaseMutexLock& operator=(const BaseMutexLock&) = delete;

  bool Lock(int32_t tag) TUVO_TRY_ACQUIRE(true) {
    return Taken(mutex_ != nullptr && !held_ && mutex_->Lock(tag), tag);
  }
  // Lock without a wait: false at once while another thread holds it.
  bool TryLock(int32_t tag) TUVO_TRY_ACQUIRE(true) {
    return Taken(mutex_ != nullptr && !held_ && mutex_->TryLock(tag), tag);
  }
  bool Unlock() TUVO_RELEASE() {
    if (mutex_ == nullptr || !held_) return false;
    const int32_t tag = tag_;
    held_ = false;
    tag_ = -1;
    return mutex_->Unlock(tag);
  }
  bool IsHeld() const { return held_; }

 private:
  bool Taken(bool taken, int32_t tag) {
    if (taken) {
      held_ = true;
      tag_ = tag;
    }
    return taken;
  }

  BaseMutex* mutex_;
  int32_t tag_ = -1;
  bool held_ = false;
};

}  // namespace tuvo
