#pragma once
// Byte buffers of eight pooled size classes with a data window inside, so
// parsers consume bytes from the front and writers append at the back
// without moving memory.
#include <array>
#include <cstdint>
#include <string_view>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"

namespace tuvo {

class BaseLog;

// Capacity of each class; the class number is the memory-block factory slot.
inline constexpr std::array<uint32_t, 8> kMemoryBlockClasses = {256,     2048,     8192,      16384,
                                                                65536,   262144,   1048576,   4194304};
inline constexpr int32_t kMemoryBlockClassCount = static_cast<int32_t>(kMemoryBlockClasses.size());
// Blocks of 256 bytes made when the factories are set up.
inline constexpr int32_t kMemoryBlockPreCreated = 20;

// The class of a size, or -1 for a size above the largest class (and for a
// negative one): such a block cannot be made.
int32_t MemoryBlockClassOf(int64_t size);

class BaseMemoryBlock : public UtilHandle<BaseMemoryBlock> {
 public:
  // A handle without implementation.
  BaseMemoryBlock() : UtilHandle(0, 0, kMakeEmpty) {}
  // A block for `size` bytes from the pool of its class; mode 0 gives a handle
  // without implementation, 3 a shared handle, others an owning one. A size
  // above the largest class gives a handle without implementation.
  BaseMemoryBlock(int32_t size, int32_t mode);
  BaseMemoryBlock(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  BaseMemoryBlock(const BaseMemoryBlock&) = default;
  BaseMemoryBlock(const BaseMemoryBlock& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  BaseMemoryBlock(BaseMemoryBlock&&) noexcept = default;
  BaseMemoryBlock& operator=(const BaseMemoryBlock&) = default;

  // Makes this block's contents a copy of the other's.
  virtual void CopyData(BaseMemoryBlock& other) { TUVO_FORWARD_VOID(CopyData(other)); }
  virtual uint8_t GetAt(int32_t index) { TUVO_FORWARD(GetAt(index), 0); }
  virtual uint8_t* GetBuffer() { TUVO_FORWARD(GetBuffer(), nullptr); }
  virtual int32_t GetBufferSize() { TUVO_FORWARD(GetBufferSize(), 0); }
  virtual uint8_t* GetData() { TUVO_FORWARD(GetData(), nullptr); }
  virtual int32_t GetDataSize() { TUVO_FORWARD(GetDataSize(), 0); }
  // Sets the window to `length` bytes from `start` (null: the buffer start).
  virtual bool SetData(const uint8_t* start, int32_t length) { TUVO_FORWARD(SetData(start, length), false); }
  // Offset of the first occurrence of `text` at or after `from`, or -1.
  virtual int32_t Find(const char* text, int32_t from) { TUVO_FORWARD(Find(text, from), -1); }
  // Removes and returns the first data byte (0 when there is none).
  virtual uint8_t GetByte() { TUVO_FORWARD(GetByte(), 255); }
  virtual bool AddByte(uint8_t byte) { TUVO_FORWARD(AddByte(byte), false); }
  virtual bool AddString(const BaseString& text) { TUVO_FORWARD(AddString(text), false); }
  // Moves `count` bytes from the front of the other's data to the end of this.
  virtual bool MoveData(BaseMemoryBlock& other, int32_t count) { TUVO_FORWARD(MoveData(other, count), false); }
  // Copies `count` bytes from the front of the other's data to the end of this.
  virtual bool AppendData(BaseMemoryBlock& other, int32_t count) {
    TUVO_FORWARD(AppendData(other, count), false);
  }
  virtual bool WriteFile(const char* fileName) { TUVO_FORWARD(WriteFile(fileName), false); }
  // A new shared block with the file's bytes and a zero byte after them.
  virtual BaseMemoryBlock ReadFile(const char* fileName) { TUVO_FORWARD(ReadFile(fileName), BaseMemoryBlock()); }
  virtual void Dump(BaseLog& log, const char* title) { TUVO_FORWARD_VOID(Dump(log, title)); }
  virtual bool SetNoLock(bool noLock) { TUVO_FORWARD(SetNoLock(noLock), false); }
  virtual void SetTag(int32_t tag) { TUVO_FORWARD_VOID(SetTag(tag)); }
  virtual int32_t GetTag() { TUVO_FORWARD(GetTag(), -1); }

 protected:
  explicit BaseMemoryBlock(ImplementationRole) {}
};

// A new shared block whose window holds a copy of `bytes` (a handle
// without implementation when they fit no class). One memcpy: payloads
// of pictures go through here.
BaseMemoryBlock SharedBlockOf(std::string_view bytes);

}  // namespace tuvo
