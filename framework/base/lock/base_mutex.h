#pragma once
// The framework mutex: recursive, every wait bounded (2000 ms unless the
// creator chose another time), and every lock tagged with a small number that
// names the holding method, so a failed wait can report who held it.
//
// Fair: threads that wait take it in the order they came, and a thread that
// lets it go and takes it again at once queues behind them. A thread that
// holds it in a loop (a pusher, an event pass) would otherwise win every
// time, and the bounded waits of the others would all run out.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/base/object/util_object.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class BaseMutex : public UtilObject {
 public:
  using Interface = BaseMutex;
  virtual BaseMutex* NewInstance(int32_t /*waitMs*/) { return nullptr; }
  virtual BaseMutex* Clone() { return nullptr; }
  virtual int32_t GetLockTag() { return -1; }
  // Takes the mutex only when that needs no wait (or the caller holds it
  // already); false otherwise, and from a mutex that cannot tell.
  virtual bool TryLock(int32_t /*tag*/) { return false; }
};

class BaseMutexWin final : public BaseMutex {
 public:
  static constexpr int32_t kDefaultWaitMs = 2000;

  explicit BaseMutexWin(int32_t waitMs = 0) : waitMs_(waitMs > 0 ? waitMs : kDefaultWaitMs) {}
  BaseMutexWin(const BaseMutexWin&) = delete;
  BaseMutexWin& operator=(const BaseMutexWin&) = delete;

  bool Lock(int32_t tag) override;
  bool TryLock(int32_t tag) override;
  // Only the holding thread can unlock; any other thread gets false and the
  // mutex is left as it was.
  bool Unlock(int32_t tag) override;
  BaseMutex* NewInstance(int32_t waitMs) override { return new BaseMutexWin(waitMs); }
  int32_t GetLockTag() override { return holderTag_.load(std::memory_order_relaxed); }
  BaseMutexWin* GetSelf() { return this; }
  int32_t GetWaitMs() const { return waitMs_; }
  // Threads now in a bounded wait for this mutex, their deadline already
  // taken from the clock (lock diagnostics; tests step the clock by it).
  int32_t GetWaiting() const { return waiting_.load(std::memory_order_acquire); }

 private:
  // The caller holds the mutex already: one level deeper.
  bool Reenter(int32_t tag);
  // The mutex was just taken.
  void Took(int32_t tag);
  // The wait behind those that came first, then for the holder.
  bool WaitInLine(int32_t tag);

  const int32_t waitMs_;
  // Recursion is counted here; the underlying mutex is taken once. Only the
  // owning thread writes depth_, and owner_ is atomic so any thread can tell
  // whether it is the owner.
  std::timed_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int32_t depth_ = 0;
  std::atomic<int32_t> holderTag_{-1};
  std::atomic<int32_t> waiting_{0};
  // The order of the waits: a ticket per waiting thread, the first of them
  // the one that waits on mutex_ itself. A vector, because it allocates
  // nothing until a thread first waits: messages make these mutexes by the
  // thousand a second, and almost none of them is ever waited for.
  Mutex lineMutex_;
  std::condition_variable lineMoved_;
  std::vector<uint64_t> line_ TUVO_GUARDED_BY(lineMutex_);
  uint64_t nextTicket_ TUVO_GUARDED_BY(lineMutex_) = 0;
};

}  // namespace tuvo
