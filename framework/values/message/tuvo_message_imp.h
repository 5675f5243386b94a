#pragma once
// The one message implementation. Every access to the integers, the values
// handle and the two block handles runs under the message's lock; the extra
// blocks live in a list with locks of its own.
#include <atomic>
#include <memory>
#include <mutex>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/lock/base_locked_list.h"
#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

class TuvoMessageImp final : public TuvoMessage {
 public:
  explicit TuvoMessageImp(int32_t argument = 0);
  ~TuvoMessageImp() override;
  TuvoMessageImp(const TuvoMessageImp&) = delete;
  TuvoMessageImp& operator=(const TuvoMessageImp&) = delete;

  TuvoMessage* NewInstance(int32_t argument) override;
  // A fresh message: nothing of this one is copied.
  TuvoMessage* Clone() override { return new TuvoMessageImp(0); }

  int32_t GetType() override;
  int32_t GetNumber() override;
  int32_t GetFirstId() override;
  int32_t GetSecondId() override;
  UtilValues& GetValues(UtilValues& output) override;
  BaseMemoryBlock& GetHeader(BaseMemoryBlock& output) override;
  BaseMemoryBlock& GetData(BaseMemoryBlock& output) override;
  bool SetType(int32_t type) override;
  bool SetNumber(int32_t number) override;
  bool SetFirstId(int32_t id) override;
  bool SetSecondId(int32_t id) override;
  bool SetValues(const UtilValues& values) override;
  bool SetHeader(const BaseMemoryBlock& block) override;
  bool SetData(const BaseMemoryBlock& block) override;
  bool SwapIds() override;
  bool ClearData() override;
  bool AddData(const BaseMemoryBlock& block) override;
  int32_t GetDataCount() override;
  BaseMemoryBlock& GetDataAt(BaseMemoryBlock& output, int32_t index) override;
  bool Reinit(int32_t argument) override;
  bool Recycle() override;

 private:
  // Takes the lock, or writes "mutex timeout" with the holder's tag.
  bool Locked(BaseMutexLock& lock, int32_t tag) TUVO_TRY_ACQUIRE(true, lock);
  static int32_t Read(const std::atomic<int32_t>& field);
  bool Write(std::atomic<int32_t>& field, int32_t value, int32_t tag);
  BaseMemoryBlock& ShareBlock(const BaseMemoryBlock& member, BaseMemoryBlock& output, int32_t tag);
  // The member shares `source` from now on.
  template <class Handle>
  bool ShareInto(Handle& member, const Handle& source, int32_t tag);
  // The extra blocks' list, made by the first AddData: most messages carry
  // none, and the list brings two mutexes of its own.
  BaseLockedList<BaseMemoryBlock>* DataList();

  // The message's own lock, inside it: a message is made for every picture.
  BaseMutexWin mutex_;
  BaseMutexHolder lock_{mutex_};
  std::once_flag logOnce_;
  std::unique_ptr<BaseLog> log_;  // made by the first "mutex timeout" record
  // Written under the lock (a swap or a reset changes two or four at once),
  // read without it: every message is asked its type and number several
  // times on its way.
  std::atomic<int32_t> type_{kMessageSsp};
  std::atomic<int32_t> number_{0};
  std::atomic<int32_t> firstId_{-1};
  std::atomic<int32_t> secondId_{-1};
  UtilValues values_;
  BaseMemoryBlock header_;
  BaseMemoryBlock data_;
  // Null until the first AddData; published with one compare-and-swap, so
  // two first adders on different threads end up with the same list.
  std::atomic<BaseLockedList<BaseMemoryBlock>*> dataList_{nullptr};
};

}  // namespace tuvo
