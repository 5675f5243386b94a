#pragma once
// The lock of a values set, made on its first Lock: most sets are never
// locked (a flat set is made for every message).
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo {

class ValuesLazyLock {
 public:
  bool Lock(int32_t tag) {
    std::call_once(once_, [this] { holder_ = std::make_unique<BaseMutexHolder>(0, 0); });
    BaseMutex* mutex = holder_->Get();
    return mutex != nullptr && mutex->Lock(tag);
  }
  bool Unlock(int32_t tag) {
    BaseMutex* mutex = holder_ ? holder_->Get() : nullptr;
    return mutex != nullptr && mutex->Unlock(tag);
  }

 private:
  std::once_flag once_;
  std::unique_ptr<BaseMutexHolder> holder_;
};

}  // namespace tuvo
