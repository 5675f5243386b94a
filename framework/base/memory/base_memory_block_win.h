#pragma once
// The memory block implementation: a fixed buffer of its class capacity and
// a data window (start, length) inside it.
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo {

class BaseMemoryBlockWin final : public BaseMemoryBlock {
 public:
  // A block for `requestedSize` bytes: the capacity of the first class that
  // holds it.
  explicit BaseMemoryBlockWin(int32_t requestedSize);
  ~BaseMemoryBlockWin() override;
  BaseMemoryBlockWin(const BaseMemoryBlockWin&) = delete;
  BaseMemoryBlockWin& operator=(const BaseMemoryBlockWin&) = delete;

  // The user lock, for callers that guard a sequence of operations.
  bool Lock(int32_t tag) override;
  bool Unlock(int32_t tag) override;

  BaseMemoryBlock* NewInstance(int32_t argument) override;
  BaseMemoryBlock* Clone() override;
  bool InitInstance() override
      TUVO_NO_THREAD_SAFETY_ANALYSIS("a block just taken from the pool has one user");

  void CopyData(BaseMemoryBlock& other) override;
  uint8_t GetAt(int32_t index) override;
  uint8_t* GetBuffer() override;
  int32_t GetBufferSize() override;
  uint8_t* GetData() override;
  int32_t GetDataSize() override;
  bool SetData(const uint8_t* start, int32_t length) override;
  int32_t Find(const char* text, int32_t from) override;
  uint8_t GetByte() override;
  bool AddByte(uint8_t byte) override;
  bool AddString(const BaseString& text) override;
  bool MoveData(BaseMemoryBlock& other, int32_t count) override;
  bool AppendData(BaseMemoryBlock& other, int32_t count) override;
  bool WriteFile(const char* fileName) override;
  BaseMemoryBlock ReadFile(const char* fileName) override;
  void Dump(BaseLog& log, const char* title) override;
  bool SetNoLock(bool noLock) override;
  void SetTag(int32_t tag) override { tag_ = tag; }
  int32_t GetTag() override { return tag_; }

  // The line Dump hands to the logger.
  std::string DumpLine();

 protected:
  // Deep copy into a pooled block: contents as CopyData makes them.
  bool CopyContent(BaseMemoryBlock& source) override;

 private:
  // True without locking for a block made without a lock (one thread uses it).
  bool Enter(BaseMutexLock& lock, int32_t tag) TUVO_TRY_ACQUIRE(true, lock);
  uint8_t* End() const { return buffer_ + capacity_; }
  // Appends `count` bytes of `source` after the data; false (nothing
  // changed) when they do not fit.
  bool AppendBytes(const uint8_t* source, uint32_t count) TUVO_REQUIRES(lock_);
  bool Transfer(BaseMemoryBlock& other, int32_t count, bool consume);

  // Taken by the operations that read or change the window (unless noLock_).
  BaseMutexHolder lock_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder userLock_;
  // Set by the constructor and never changed: read without a lock.
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  // The window.
  uint8_t* dataStart_ TUVO_GUARDED_BY(lock_) = nullptr;
  uint32_t dataLength_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t requestedSize_;
  uint32_t classCapacity_ = 0;
  bool noLock_ = false;
  int32_t tag_ = -1;
};

}  // namespace tuvo
