#pragma once
// Process-wide factories with numbered slots, one per interface. Each slot
// holds a prototype; handles ask the factory for new instances (the
// prototype's NewInstance) and hand them back when the last reference goes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/base/lock/base_mutex.h"
#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

template <class I>
class UtilObjectPool;

template <class I>
class UtilObjectFactory {
 public:
  // Publishes the factory as the one of interface I. A factory made while
  // another is published stands in for it until its end (tests use this).
  explicit UtilObjectFactory(int32_t capacity)
      : slots_(static_cast<size_t>(std::max(capacity, 1))),
        previous_(instance_.exchange(this, std::memory_order_acq_rel)) {}
  UtilObjectFactory(const UtilObjectFactory&) = delete;
  UtilObjectFactory& operator=(const UtilObjectFactory&) = delete;
  virtual ~UtilObjectFactory();

  // The factory of interface I, or null before it is made.
  static UtilObjectFactory* Instance() { return instance_.load(std::memory_order_acquire); }

  virtual I* Create(int32_t slot, int32_t argument) {
    if (Outside(slot)) return nullptr;
    const Creating creating(creating_);
    // Sequentially consistent with Unregister's exchange and count check:
    // either it sees this creation running, or this creation sees the slot empty.
    I* prototype = slots_[Index(slot)].load();
    if (prototype == nullptr) return nullptr;
    counts_.fetch_add(kOneLive | kOneTotal, std::memory_order_relaxed);
    return prototype->NewInstance(argument);
  }
  // Takes ownership of the prototype; a taken slot refuses it (it is then
  // destroyed) and keeps the earlier prototype.
  virtual bool Register(std::unique_ptr<I> prototype, bool /*pooled*/, int32_t /*preCreate*/, int32_t slot,
                        int32_t /*size*/) {
    if (Outside(slot) || !prototype) return false;
    I* empty = nullptr;
    if (!slots_[Index(slot)].compare_exchange_strong(empty, prototype.get(), std::memory_order_acq_rel)) return false;
    prototype.release();
    return true;
  }
  // Any thread may create or release instances meanwhile: the slot is
  // emptied first, and the prototype is destroyed once no creation that may
  // have seen it is still running.
  virtual void Unregister(int32_t slot) {
    if (Outside(slot)) return;
    I* prototype = slots_[Index(slot)].exchange(nullptr);
    if (prototype == nullptr) return;
    while (creating_.load() != 0) std::this_thread::yield();
    delete prototype;
  }
  virtual I* Get(int32_t slot) { return Outside(slot) ? nullptr : slots_[Index(slot)].load(std::memory_order_acquire); }
  // Destroys an instance whose last reference went. An instance of a slot
  // whose prototype was unregistered is left alone (reported as success).
  virtual bool Release(int32_t slot, I* object) {
    if (Outside(slot) || object == nullptr) return false;
    if (slots_[Index(slot)].load(std::memory_order_acquire) == nullptr) return true;
    counts_.fetch_sub(kOneLive, std::memory_order_relaxed);
    delete object;
    return true;
  }
  virtual int32_t Count(int32_t /*slot*/, bool total) {
    const uint64_t counts = counts_.load(std::memory_order_relaxed);
    return static_cast<int32_t>(total ? counts >> 32 : counts & 0xffffffffU);
  }

  bool Lock(int32_t tag);
  bool Unlock(int32_t tag) {
    BaseMutex* lock = lock_.load(std::memory_order_acquire);
    return lock != nullptr && lock->Unlock(tag);
  }
  int32_t GetLockTag() {
    BaseMutex* lock = lock_.load(std::memory_order_acquire);
    return lock == nullptr ? -1 : lock->GetLockTag();
  }
  int32_t GetCapacity() const { return static_cast<int32_t>(slots_.size()); }

 protected:
  bool Outside(int32_t slot) const { return slot < 0 || static_cast<size_t>(slot) >= slots_.size(); }
  static size_t Index(int32_t slot) { return static_cast<size_t>(slot); }

 private:
  // Counts the creations running on any thread, so that Unregister can wait
  // for those that may still use the prototype it took out.
  struct Creating {
    explicit Creating(std::atomic<int32_t>& count) : count_(count) { count_.fetch_add(1); }
    ~Creating() { count_.fetch_sub(1, std::memory_order_release); }
    Creating(const Creating&) = delete;
    Creating& operator=(const Creating&) = delete;
    std::atomic<int32_t>& count_;
  };

  std::atomic<BaseMutex*> lock_{nullptr};
  // The prototypes, owned; written by Register and Unregister, read by any
  // thread that creates or releases an instance.
  std::vector<std::atomic<I*>> slots_;
  std::atomic<int32_t> creating_{0};
  // Live count in the low half, total count in the high half: one atomic
  // operation per creation.
  static constexpr uint64_t kOneLive = 1;
  static constexpr uint64_t kOneTotal = uint64_t{1} << 32;
  std::atomic<uint64_t> counts_{0};
  UtilObjectFactory* previous_;
  static inline std::atomic<UtilObjectFactory*> instance_{nullptr};
};

// A pool of idle objects of one pooled slot: a stack, so the most recently
// used buffer is reused first. Idle objects beyond a bound in number and in
// bytes are kept only while they are wanted again: a process that lets go of
// a burst (the recorder drops a written span's pictures at once) and takes as
// many again over the next seconds reuses them, where a fresh large buffer
// costs a mapping and a page fault for every page it fills. What lay idle
// beyond the bound for a whole window (kIdleWindowMs without a take reaching
// it) goes, so a burst does not stay resident afterwards. Objects are made
// only when none is idle, so never more are alive than were once in use.
// Every step under the pool's lock is a push or a pop, so a plain mutex
// serves: taking it free costs one atomic operation. A taken lock is tried
// again, yielding and then sleeping briefly, until the wait time runs out.
template <class I>
class UtilObjectPool {
 public:
  static constexpr size_t kMaxIdleObjects = 2001;
  static constexpr int64_t kMaxIdleBytes = 16 * 1024 * 1024;
  static constexpr int32_t kWaitMs = 4000;
  static constexpr int64_t kIdleWindowMs = 10000;

  UtilObjectPool(std::unique_ptr<I> prototype, int32_t preCreate, int32_t size);
  ~UtilObjectPool();
  UtilObjectPool(const UtilObjectPool&) = delete;
  UtilObjectPool& operator=(const UtilObjectPool&) = delete;

  I* Take(int32_t argument);
  bool Return(I* object);
  int32_t Count(bool total);
  size_t MaxIdle() const { return maxIdle_; }

 private:
  bool Enter() TUVO_TRY_ACQUIRE(true, mutex_);
  // At a window's end, moves what stayed idle beyond the bound all window
  // into `surplus` (deleted by the caller, outside the lock).
  void Trim(std::vector<I*>& surplus) TUVO_REQUIRES(mutex_);
  void Delete(std::vector<I*>& surplus);

  Mutex mutex_;
  std::unique_ptr<I> prototype_;  // set at construction, read-only after
  std::vector<I*> free_ TUVO_GUARDED_BY(mutex_);
  size_t windowLow_ TUVO_GUARDED_BY(mutex_) = 0;  // the fewest idle objects in this window
  int64_t windowStart_ TUVO_GUARDED_BY(mutex_) = 0;  // clock tick
  size_t maxIdle_;
  std::atomic<int32_t> created_{0};
};

// The factory of pooled interfaces (the memory blocks): each slot is either a
// pool or a plain prototype.
template <class I>
class UtilPooledObjectFactory : public UtilObjectFactory<I> {
 public:
  explicit UtilPooledObjectFactory(int32_t poolCapacity)
      : UtilObjectFactory<I>(1), prototypes_(static_cast<size_t>(std::max(poolCapacity, 1))),
        pools_(prototypes_.size()) {}

  I* Create(int32_t slot, int32_t argument) override {
    if (Outside(slot)) return nullptr;
    if (prototypes_[Index(slot)]) return prototypes_[Index(slot)]->NewInstance(argument);
    if (pools_[Index(slot)]) return pools_[Index(slot)]->Take(argument);
    return nullptr;
  }
  bool Register(std::unique_ptr<I> prototype, bool pooled, int32_t preCreate, int32_t slot,
                int32_t size) override {
    if (Outside(slot) || !prototype) return false;
    if (pooled) {
      if (pools_[Index(slot)]) return false;
      pools_[Index(slot)] = std::make_unique<UtilObjectPool<I>>(std::move(prototype), preCreate, size);
      return true;
    }
    if (prototypes_[Index(slot)]) return false;
    prototypes_[Index(slot)] = std::move(prototype);
    return true;
  }
  // Pools and prototypes live until the factory ends.
  void Unregister(int32_t /*slot*/) override {}
  I* Get(int32_t slot) override { return Outside(slot) ? nullptr : prototypes_[Index(slot)].get(); }
  bool Release(int32_t slot, I* object) override {
    if (Outside(slot) || object == nullptr) return false;
    if (prototypes_[Index(slot)]) {
      delete object;
      return true;
    }
    if (pools_[Index(slot)]) return pools_[Index(slot)]->Return(object);
    return false;
  }
  int32_t Count(int32_t slot, bool total) override {
    if (Outside(slot) || !pools_[Index(slot)]) return 0;
    return pools_[Index(slot)]->Count(total);
  }
  UtilObjectPool<I>* GetPool(int32_t slot) { return Outside(slot) ? nullptr : pools_[Index(slot)].get(); }

 private:
  bool Outside(int32_t slot) const { return slot < 0 || static_cast<size_t>(slot) >= prototypes_.size(); }
  using UtilObjectFactory<I>::Index;

  std::vector<std::unique_ptr<I>> prototypes_;
  std::vector<std::unique_ptr<UtilObjectPool<I>>> pools_;
};

// Registers one prototype of Impl in its interface's factory and removes it
// again at its own end.
template <class Impl>
class UtilFactoryEntry {
 public:
  using I = typename Impl::Interface;
  UtilFactoryEntry(bool a, int32_t b, int32_t slot, int32_t argument) {
    auto* factory = UtilObjectFactory<I>::Instance();
    if (factory != nullptr && factory->Register(std::make_unique<Impl>(argument), a, b, slot, 0)) slot_ = slot;
  }
  explicit UtilFactoryEntry(int32_t slot) : UtilFactoryEntry(false, 0, slot, 0) {}
  ~UtilFactoryEntry() {
    auto* factory = UtilObjectFactory<I>::Instance();
    if (slot_ >= 0 && factory != nullptr) factory->Unregister(slot_);
  }
  UtilFactoryEntry(const UtilFactoryEntry&) = delete;
  UtilFactoryEntry& operator=(const UtilFactoryEntry&) = delete;
  int32_t GetSlot() const { return slot_; }

 private:
  int32_t slot_ = -1;
};

// Registers one pooled prototype; the pooled factory's end destroys the pool.
template <class Impl>
class UtilPooledFactoryEntry {
 public:
  using I = typename Impl::Interface;
  UtilPooledFactoryEntry(bool pooled, int32_t preCreate, int32_t slot, int32_t size) {
    auto* factory = UtilObjectFactory<I>::Instance();
    if (factory != nullptr)
      registered_ = factory->Register(std::make_unique<Impl>(size), pooled, preCreate, slot, size);
  }
  bool IsRegistered() const { return registered_; }

 private:
  bool registered_ = false;
};

// ---------------------------------------------------------------------------

template <class I>
UtilObjectFactory<I>::~UtilObjectFactory() {
  for (auto& prototype : slots_) delete prototype.exchange(nullptr);
  if (BaseMutex* lock = lock_.exchange(nullptr)) {
    auto* mutexes = UtilObjectFactory<BaseMutex>::Instance();
    if (mutexes != nullptr && static_cast<void*>(mutexes) != static_cast<void*>(this)) {
      mutexes->Release(0, lock);
    } else {
      delete lock;
    }
  }
  UtilObjectFactory* self = this;
  instance_.compare_exchange_strong(self, previous_);
}

template <class I>
bool UtilObjectFactory<I>::Lock(int32_t tag) {
  BaseMutex* lock = lock_.load(std::memory_order_acquire);
  if (lock == nullptr) {
    auto* mutexes = UtilObjectFactory<BaseMutex>::Instance();
    BaseMutex* made = mutexes != nullptr ? mutexes->Create(0, 0) : nullptr;
    if (made == nullptr) return false;
    if (!lock_.compare_exchange_strong(lock, made)) {
      mutexes->Release(0, made);
    } else {
      lock = made;
    }
  }
  return lock->Lock(tag);
}

template <class I>
UtilObjectPool<I>::UtilObjectPool(std::unique_ptr<I> prototype, int32_t preCreate, int32_t size)
    : prototype_(std::move(prototype)) {
  const int64_t bytes = std::max<int64_t>(size, 1);
  maxIdle_ = static_cast<size_t>(std::clamp<int64_t>(kMaxIdleBytes / bytes, 1, kMaxIdleObjects));
  maxIdle_ = std::max(maxIdle_, static_cast<size_t>(std::max(preCreate, 0)));
  for (int32_t i = 0; i < preCreate && prototype_; ++i) {
    if (I* object = prototype_->NewInstance(size)) {
      free_.push_back(object);
      ++created_;
    }
  }
}

template <class I>
UtilObjectPool<I>::~UtilObjectPool() {
  while (!free_.empty()) {
    delete free_.back();
    free_.pop_back();
  }
  prototype_.reset();
}

template <class I>
bool UtilObjectPool<I>::Enter() {
  if (mutex_.try_lock()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (int tries = 0;; ++tries) {
    if (mutex_.try_lock()) return true;
    if (tries < 64) {
      std::this_thread::yield();  // the holder is one push or pop from done
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

template <class I>
void UtilObjectPool<I>::Trim(std::vector<I*>& surplus) {
  // Within the bound there is nothing to let go, so the clock (read by every
  // take and return of every block otherwise) is left alone: the window
  // only lengthens meanwhile, and its low mark can then name fewer idle
  // objects, never more.
  if (free_.size() <= maxIdle_) return;
  const int64_t now = Clock::TickMs();
  if (now - windowStart_ < kIdleWindowMs) return;
  const size_t unused = std::min(windowLow_, free_.size());
  if (unused > maxIdle_) {
    // The bottom of the stack: the objects idle longest.
    surplus.assign(free_.begin(), free_.begin() + static_cast<std::ptrdiff_t>(unused - maxIdle_));
    free_.erase(free_.begin(), free_.begin() + static_cast<std::ptrdiff_t>(unused - maxIdle_));
  }
  windowStart_ = now;
  windowLow_ = free_.size();
}

template <class I>
void UtilObjectPool<I>::Delete(std::vector<I*>& surplus) {
  for (I* object : surplus) {
    --created_;
    delete object;
  }
}

template <class I>
I* UtilObjectPool<I>::Take(int32_t argument) {
  if (!Enter()) return nullptr;
  I* object = nullptr;
  if (!free_.empty()) {
    object = free_.back();
    free_.pop_back();
  }
  windowLow_ = std::min(windowLow_, free_.size());
  std::vector<I*> surplus;
  Trim(surplus);
  mutex_.unlock();
  Delete(surplus);
  if (object != nullptr) {
    object->InitInstance();  // the object is ours alone now
  } else if (prototype_) {
    object = prototype_->NewInstance(argument);
    if (object != nullptr) ++created_;
  }
  return object;
}

template <class I>
bool UtilObjectPool<I>::Return(I* object) {
  if (!Enter()) {
    --created_;
    delete object;
    return false;
  }
  free_.push_back(object);
  std::vector<I*> surplus;
  Trim(surplus);
  mutex_.unlock();
  Delete(surplus);
  return true;
}

template <class I>
int32_t UtilObjectPool<I>::Count(bool total) {
  if (!Enter()) return 0;
  const int32_t result = total ? created_.load() : created_.load() - static_cast<int32_t>(free_.size());
  mutex_.unlock();
  return result;
}

}  // namespace tuvo
