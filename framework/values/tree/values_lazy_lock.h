#pragma once
// The lock of a values set, made on its first Lock: most sets are never
// locked (a flat set is made for every message). The holder is published
// with one compare-and-swap: std::call_once cost a futex wake on every set
// that was locked once (one system call per picture a device service sent).
#include <atomic>
#include <cstdint>

#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo {

class ValuesLazyLock {
 public:
  ValuesLazyLock() = default;
  ValuesLazyLock(const ValuesLazyLock&) = delete;
  ValuesLazyLock& operator=(const ValuesLazyLock&) = delete;
  ~ValuesLazyLock() { delete holder_.load(std::memory_order_acquire); }

  bool Lock(int32_t tag) {
    BaseMutex* mutex = Holder().Get();
    return mutex != nullptr && mutex->Lock(tag);
  }
  bool Unlock(int32_t tag) {
    BaseMutexHolder* holder = holder_.load(std::memory_order_acquire);
    BaseMutex* mutex = holder != nullptr ? holder->Get() : nullptr;
    return mutex != nullptr && mutex->Unlock(tag);
  }

 private:
  // Two first lockers may both make one; the one that loses the race
  // frees its own and takes the winner's.
  BaseMutexHolder& Holder() {
    BaseMutexHolder* holder = holder_.load(std::memory_order_acquire);
    if (holder != nullptr) return *holder;
    auto* made = new BaseMutexHolder(0, 0);
    if (holder_.compare_exchange_strong(holder, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return *made;
    }
    delete made;
    return *holder;
  }

  std::atomic<BaseMutexHolder*> holder_{nullptr};
};

}  // namespace tuvo
