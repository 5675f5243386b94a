/*
 * Keeps bytes in a buffer of fixed capacity and moves a window over it: appends extend the window
 * at its end, GetByte advances its start, and SetData places it anew. Enter takes the block's
 * mutex before an operation touches the window, or skips it when noLock_ is set. CopyData and
 * Transfer also involve a second block, which has a mutex of its own. Reading a file fills a new
 * shared block and sets its window last.
 */
#include "framework/base/memory/base_memory_block_win.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/memory/base_memory_block_storage.h"
#include "platform/registry/store_io.h"

namespace tuvo {
namespace {

// A handle leads to its implementation object; a block without one is tried as the implementation
// itself. Callers must check for null, the result when the cast fails.
BaseMemoryBlockWin* ImplOf(BaseMemoryBlock& block) {
  if (BaseMemoryBlock* impl = block.GetImplementation()) return dynamic_cast<BaseMemoryBlockWin*>(impl);
  return dynamic_cast<BaseMemoryBlockWin*>(&block);
}

// Addresses are compared as integers because ordering pointers into different buffers is
// unspecified. `to` itself lies outside.
bool Within(const uint8_t* p, const uint8_t* from, const uint8_t* to) {
  const auto x = reinterpret_cast<uintptr_t>(p);
  return x >= reinterpret_cast<uintptr_t>(from) && x < reinterpret_cast<uintptr_t>(to);
}

}  // namespace

// Taking the first match gives the smallest fitting class only while the table ascends. Size 0
// gets class 0; a negative size or one above the last class gets -1.
int32_t MemoryBlockClassOf(int64_t size) {
  if (size < 0) return -1;
  for (int32_t i = 0; i < kMemoryBlockClassCount; ++i)
    if (static_cast<uint64_t>(size) <= kMemoryBlockClasses[static_cast<size_t>(i)]) return i;
  return -1;
}

BaseMemoryBlock::BaseMemoryBlock(int32_t size, int32_t mode) : UtilHandle(0, 0, kMakeEmpty) {
  const int32_t slot = MemoryBlockClassOf(size);
  // A size without a class leaves the handle empty, so callers find out by testing the buffer.
  if (slot >= 0 && mode != kMakeEmpty) Make(0, slot, mode);
}

BaseMemoryBlock SharedBlockOf(std::string_view bytes) {
  const auto size = static_cast<int32_t>(bytes.size());
  // The check uses the 64-bit length, since the narrowed one can mislead: 4294967301 bytes would
  // narrow to 5.
  if (MemoryBlockClassOf(static_cast<int64_t>(bytes.size())) < 0) return {};
  BaseMemoryBlock block(size, kMakeShared);
  if (block.GetBuffer() == nullptr || block.GetBufferSize() < size) return {};
  if (size > 0) std::memcpy(block.GetBuffer(), bytes.data(), bytes.size());
  // Writing through GetBuffer does not move the window; without this call the block would still
  // report no data.
  block.SetData(nullptr, size);
  return block;
}

BaseMemoryBlockWin::BaseMemoryBlockWin(int32_t requestedSize)
    : BaseMemoryBlock(ImplementationRole{}), requestedSize_(requestedSize) {
  const int32_t slot = MemoryBlockClassOf(requestedSize);
  classCapacity_ = slot >= 0 ? kMemoryBlockClasses[static_cast<size_t>(slot)] : 0;
  if (classCapacity_ != 0) {
    buffer_ = AllocateBlockStorage(classCapacity_);
    const bool heap = classCapacity_ < kMemoryBlockPageClassFrom;
    if (buffer_ == nullptr) {
      log_.Fatal(0, BaseString(""), BaseString(heap ? "HeapAlloc error" : "VirtualAlloc error"),
                 static_cast<int32_t>(classCapacity_));
    } else {
      // Set only once the storage exists: after a failed allocation the block has size 0 and
      // SetData and the appends refuse it.
      capacity_ = classCapacity_;
    }
  }
  dataStart_ = buffer_;
}

BaseMemoryBlockWin::~BaseMemoryBlockWin() { FreeBlockStorage(buffer_, capacity_); }

// This mutex is separate from lock_, so it holds back only callers that take it too.
bool BaseMemoryBlockWin::Lock(int32_t tag) { return userLock_.Get() != nullptr && userLock_.Get()->Lock(tag); }

bool BaseMemoryBlockWin::Unlock(int32_t tag) {
  return userLock_.Get() != nullptr && userLock_.Get()->Unlock(tag);
}

// The argument is ignored: every block made from one prototype gets that prototype's class
// capacity, which keeps a pool's blocks interchangeable.
BaseMemoryBlock* BaseMemoryBlockWin::NewInstance(int32_t /*argument*/) {
  return new BaseMemoryBlockWin(static_cast<int32_t>(classCapacity_));
}

BaseMemoryBlock* BaseMemoryBlockWin::Clone() {
  auto* copy = new BaseMemoryBlockWin(requestedSize_);
  copy->CopyData(*this);
  return copy;
}

// A block leaves the pool for one taker, which resets it before anyone else
// can reach it.
bool BaseMemoryBlockWin::InitInstance() {
  // Only the window is reset. The bytes of the previous use stay in the buffer, so a reused block
  // is not zero-filled.
  dataStart_ = buffer_;
  dataLength_ = 0;
  noLock_ = false;
  tag_ = -1;
  return true;
}

bool BaseMemoryBlockWin::CopyContent(BaseMemoryBlock& source) {
  CopyData(source);
  return true;
}

// On false the caller must leave the window alone and return its own failure value, such as 0, -1
// or null.
bool BaseMemoryBlockWin::Enter(BaseMutexLock& lock, int32_t tag) {
  return noLock_ || LockOrReport(lock, lock_, log_, tag);
}

void BaseMemoryBlockWin::CopyData(BaseMemoryBlock& other) {
  BaseMemoryBlockWin* source = ImplOf(other);
  // Copying a block onto itself would change nothing and would ask for the same mutex twice.
  if (source == nullptr || source == this || buffer_ == nullptr) return;
  // The source may be read or consumed by another thread meanwhile: its
  // window is read under its lock, as this block's is written under ours.
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 0)) return;
  BaseMutexLock sourceLock(source->lock_);
  if (!source->Enter(sourceLock, 0)) return;
  // A larger source may not fit whole, so only its window is copied, packed to the front and cut
  // to this capacity. With 150 bytes of data and a capacity of 128, the first 128 are kept.
  if (source->capacity_ > capacity_) {
    const uint32_t count = std::min(source->dataLength_, capacity_);
    if (count > 0) std::memcpy(buffer_, source->dataStart_, count);
    dataStart_ = buffer_;
    dataLength_ = count;
  } else {
    // The whole buffer is copied, including bytes outside the window, so a later SetData can reach
    // them here as in the source.
    if (source->capacity_ > 0) std::memcpy(buffer_, source->buffer_, source->capacity_);
    // The window is carried over as an offset, because the source's pointer belongs to another
    // buffer.
    dataStart_ = buffer_ + (source->dataStart_ - source->buffer_);
    dataLength_ = source->dataLength_;
  }
  tag_ = source->tag_;
}

// The index counts from the window's start, so after a GetByte index 0 names the next unread byte.
uint8_t BaseMemoryBlockWin::GetAt(int32_t index) {
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 20)) return 0;
  if (index < 0 || static_cast<uint32_t>(index) >= dataLength_) {
    log_.Error(20, BaseString(""), BaseString("size over"), index);
    return 0;
  }
  return dataStart_[index];
}

// The buffer and its capacity are fixed when the block is made and never
// move while anyone holds the block, so reading them needs no lock.
uint8_t* BaseMemoryBlockWin::GetBuffer() { return buffer_; }

int32_t BaseMemoryBlockWin::GetBufferSize() { return static_cast<int32_t>(capacity_); }

// The lock is released on return; another thread may move the window while the caller still uses
// this pointer.
uint8_t* BaseMemoryBlockWin::GetData() {
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 10)) return nullptr;
  return dataStart_;
}

// -1 means the lock was not obtained, while 0 means an empty window.
int32_t BaseMemoryBlockWin::GetDataSize() {
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 11)) return -1;
  return static_cast<int32_t>(dataLength_);
}

bool BaseMemoryBlockWin::SetData(const uint8_t* start, int32_t length) {
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 12)) return false;
  const uint8_t* from = start != nullptr ? start : buffer_;
  // A start equal to End() is refused even with length 0.
  if (buffer_ == nullptr || length < 0 || !Within(from, buffer_, End())) {
    log_.Error(12, BaseString(""), BaseString("size over"), length);
    return false;
  }
  const auto offset = static_cast<uint32_t>(from - buffer_);
  dataStart_ = buffer_ + offset;
  // A length reaching past the buffer is shortened, not refused: capacity 1024, offset 1000 and
  // length 100 give 24.
  dataLength_ = std::min(static_cast<uint32_t>(length), capacity_ - offset);
  return true;
}

int32_t BaseMemoryBlockWin::Find(const char* text, int32_t from) {
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 13) || text == nullptr) return -1;
  // 64-bit positions keep `at + length` from overflowing when `from` is near the int32_t limit. An
  // empty text matches at the start position if that lies within the data or at its end.
  const int64_t start = std::max(from, 0);
  const auto length = static_cast<int64_t>(std::strlen(text));
  const auto n = static_cast<int64_t>(dataLength_);
  for (int64_t at = start; at + length <= n; ++at) {
    if (std::memcmp(dataStart_ + at, text, static_cast<size_t>(length)) == 0) return static_cast<int32_t>(at);
  }
  return -1;
}

uint8_t BaseMemoryBlockWin::GetByte() {
  BaseMutexLock lock(lock_);
  // An empty window gives 0 just as a stored zero byte does; GetDataSize tells them apart.
  if (!Enter(lock, 14) || dataLength_ == 0) return 0;
  const uint8_t byte = *dataStart_;
  ++dataStart_;
  --dataLength_;
  return byte;
}

bool BaseMemoryBlockWin::AppendBytes(const uint8_t* source, uint32_t count) {
  uint8_t* end = dataStart_ + dataLength_;
  // Only the room behind the window counts; bytes already consumed at the front are not reclaimed.
  // Capacity 1024, offset 100 and length 900 leave 24.
  if (buffer_ == nullptr || count > static_cast<uint32_t>(End() - end)) return false;
  if (count > 0) std::memmove(end, source, count);
  dataLength_ += count;
  return true;
}

bool BaseMemoryBlockWin::AddByte(uint8_t byte) {
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 15)) return false;
  if (!AppendBytes(&byte, 1)) {
    log_.Error(15, BaseString(""), BaseString("size over"));
    return false;
  }
  return true;
}

// The text goes in whole or not at all, and no closing zero byte is added.
bool BaseMemoryBlockWin::AddString(const BaseString& text) {
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 16)) return false;
  const std::string_view bytes = text.View();
  if (!AppendBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()))) {
    log_.Error(16, BaseString(""), BaseString("size over"));
    return false;
  }
  return true;
}

bool BaseMemoryBlockWin::Transfer(BaseMemoryBlock& other, int32_t count, bool consume) {
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 17)) return false;
  // The count is checked against the other's data, never trusted.
  const int32_t available = other.GetDataSize();
  const uint8_t* source = other.GetData();
  // A failed size read gives -1, which any non-negative count exceeds, so it is refused here too.
  // The append comes before the consuming step, so a refusal leaves the other block unchanged.
  if (count < 0 || count > available || (count > 0 && source == nullptr) ||
      !AppendBytes(source, static_cast<uint32_t>(count))) {
    log_.Error(0, BaseString(""), BaseString("MoveData size error"), count);
    return false;
  }
  if (!consume) return true;
  // Null is passed because source + count may equal the end of the other's buffer, which SetData
  // refuses.
  if (count == available) return other.SetData(nullptr, 0);
  return other.SetData(source + count, available - count);
}

bool BaseMemoryBlockWin::MoveData(BaseMemoryBlock& other, int32_t count) { return Transfer(other, count, true); }

bool BaseMemoryBlockWin::AppendData(BaseMemoryBlock& other, int32_t count) {
  return Transfer(other, count, false);
}

bool BaseMemoryBlockWin::WriteFile(const char* fileName) {
  if (fileName == nullptr) {
    log_.Error(0, BaseString(""), BaseString("No file name"));
    return false;
  }
  const platform::UniqueFd file(open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) {
    log_.Error(0, BaseString(""), BaseString("CreateFile error"));
    return false;
  }
  // Held until the last byte is written, so the window cannot move under `p`.
  BaseMutexLock lock(lock_);
  if (!Enter(lock, 0)) return false;
  const uint8_t* p = dataStart_;
  size_t left = dataLength_;
  // write may accept fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is repeated unchanged.
  while (left > 0) {
    const ssize_t written = write(file.get(), p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      log_.Error(0, BaseString(""), BaseString("WriteFile error"));
      return false;
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// The contents go into a new block; this block's own data is not touched.
BaseMemoryBlock BaseMemoryBlockWin::ReadFile(const char* fileName) {
  const platform::UniqueFd file(fileName != nullptr ? open(fileName, O_RDONLY | O_CLOEXEC) : -1);
  if (!file.valid()) {
    log_.Error(0, BaseString(""), BaseString("CreateFile error"));
    return BaseMemoryBlock();
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    log_.Error(0, BaseString(""), BaseString("FileSize error"));
    return BaseMemoryBlock();
  }
  // The file and its closing zero byte must fit one block; a larger file is
  // refused, never cut short.
  if (MemoryBlockClassOf(static_cast<int64_t>(info.st_size) + 1) < 0) {
    log_.Error(0, BaseString(""), BaseString("ReadFile size over"));
    return BaseMemoryBlock();
  }
  BaseMemoryBlock block(static_cast<int32_t>(info.st_size) + 1, kMakeShared);
  uint8_t* buffer = block.GetBuffer();
  const int32_t capacity = block.GetBufferSize();
  if (buffer == nullptr || capacity <= 0) return BaseMemoryBlock();
  size_t got = 0;
  // One byte is held back, so buffer[got] below stays inside the buffer even when the reads fill
  // all the room.
  const auto room = static_cast<size_t>(capacity - 1);
  while (got < room) {
    const ssize_t n = read(file.get(), buffer + got, room - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      log_.Error(0, BaseString(""), BaseString("ReadFile error"));
      return BaseMemoryBlock();
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == 0) {
    log_.Error(0, BaseString(""), BaseString("ReadFile no data"));
    return BaseMemoryBlock();
  }
  block.SetData(nullptr, static_cast<int32_t>(got));
  // The zero lies just behind the window: the text can be read as a C string, yet GetDataSize does
  // not count it.
  buffer[got] = 0;
  return block;
}

std::string BaseMemoryBlockWin::DumpLine() {
  const int32_t n = GetDataSize();
  char line[160];
  // GetAt gives 0 outside the window, so two bytes 0a 0b print as "0a 0b 00 00 ... 00 00 0a 0b".
  std::snprintf(line, sizeof line, "%" PRIXPTR "h:%d:%d:%02x %02x %02x %02x ... %02x %02x %02x %02x",
                reinterpret_cast<uintptr_t>(GetData()), n, GetBufferSize(), GetAt(0), GetAt(1), GetAt(2), GetAt(3),
                GetAt(n - 4), GetAt(n - 3), GetAt(n - 2), GetAt(n - 1));
  return line;
}

void BaseMemoryBlockWin::Dump(BaseLog& log, const char* title) {
  // Tested first because DumpLine goes through Enter again for nearly every value it prints.
  if (log.GetLevel() < kLogDebug) return;
  log.Trace(0, BaseString(title), BaseString(DumpLine()));
}

bool BaseMemoryBlockWin::SetNoLock(bool noLock) {
  // Enter reads this flag without a lock, so set it while one thread has the block. InitInstance
  // clears it on reuse.
  noLock_ = noLock;
  return true;
}

}  // namespace tuvo
