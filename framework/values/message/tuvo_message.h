#pragma once
// The message that transports, sessions and service objects hand to each
// other: a type and number (events between a transport and its client), two
// free ids, the SSP parameter values, a header block, a payload block and a
// list of extra payload blocks. Values and blocks are held by reference: what
// is set is shared, and what the getters give shares the message's own.
#include <cstdint>

#include "framework/base/memory/base_memory_block.h"
#include "framework/base/object/util_handle.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class TuvoMessage : public UtilHandle<TuvoMessage> {
 public:
  TuvoMessage() : UtilHandle(0, 0, kMakeEmpty) {}
  // Senders make their messages with (0, 0, kMakeShared).
  TuvoMessage(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  TuvoMessage(const TuvoMessage&) = default;
  TuvoMessage(const TuvoMessage& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  TuvoMessage(TuvoMessage&&) noexcept = default;
  TuvoMessage& operator=(const TuvoMessage&) = default;

  // The deep-copy assignment of every handle.
  virtual void Assign(const TuvoMessage& other) { UtilHandle::operator=(other); }
  virtual int32_t GetType() { TUVO_FORWARD(GetType(), 0); }
  virtual int32_t GetNumber() { TUVO_FORWARD(GetNumber(), -1); }
  virtual int32_t GetFirstId() { TUVO_FORWARD(GetFirstId(), -1); }
  virtual int32_t GetSecondId() { TUVO_FORWARD(GetSecondId(), -1); }
  // The output shares the message's values (an empty handle on an empty message).
  virtual UtilValues& GetValues(UtilValues& output);
  // The output shares the header block; an empty handle when none was set.
  virtual BaseMemoryBlock& GetHeader(BaseMemoryBlock& output);
  virtual BaseMemoryBlock& GetData(BaseMemoryBlock& output);
  virtual bool SetType(int32_t type) { TUVO_FORWARD(SetType(type), false); }
  virtual bool SetNumber(int32_t number) { TUVO_FORWARD(SetNumber(number), false); }
  virtual bool SetFirstId(int32_t id) { TUVO_FORWARD(SetFirstId(id), false); }
  virtual bool SetSecondId(int32_t id) { TUVO_FORWARD(SetSecondId(id), false); }
  virtual bool SetValues(const UtilValues& values) { TUVO_FORWARD(SetValues(values), false); }
  virtual bool SetHeader(const BaseMemoryBlock& block) { TUVO_FORWARD(SetHeader(block), false); }
  virtual bool SetData(const BaseMemoryBlock& block) { TUVO_FORWARD(SetData(block), false); }
  virtual bool SwapIds() { TUVO_FORWARD(SwapIds(), false); }
  virtual bool ClearData() { TUVO_FORWARD(ClearData(), false); }
  virtual bool AddData(const BaseMemoryBlock& block) { TUVO_FORWARD(AddData(block), false); }
  virtual int32_t GetDataCount() { TUVO_FORWARD(GetDataCount(), 0); }
  // The output shares the extra block at the index (-1: the last one); an
  // empty handle outside the list.
  virtual BaseMemoryBlock& GetDataAt(BaseMemoryBlock& output, int32_t index);
  // Back to the initial values; the extra data blocks stay.
  virtual bool Reinit(int32_t argument) { TUVO_FORWARD(Reinit(argument), false); }
  // Lets go of the values, header, data and extra blocks (shared values are
  // left as they are, not emptied) and takes a new message's number and
  // ids; the type stays. For a sender that fills one message again.
  virtual bool Recycle() { TUVO_FORWARD(Recycle(), false); }

  // Returning forms of the getters, and the names the session layer uses
  // for the same fields (the number is the status of a connection event).
  UtilValues GetValues() {
    UtilValues output;
    GetValues(output);
    return output;
  }
  BaseMemoryBlock GetHeader() {
    BaseMemoryBlock output;
    GetHeader(output);
    return output;
  }
  BaseMemoryBlock GetData() {
    BaseMemoryBlock output;
    GetData(output);
    return output;
  }
  BaseMemoryBlock GetDataAt(int32_t index) {
    BaseMemoryBlock output;
    GetDataAt(output, index);
    return output;
  }
  int32_t GetStatus() { return GetNumber(); }
  bool SetStatus(int32_t status) { return SetNumber(status); }
  bool init(int32_t argument) { return Reinit(argument); }  // NOLINT(readability-identifier-naming)

 protected:
  explicit TuvoMessage(ImplementationRole) {}
};

// Message types the framework acts on.
enum TuvoMessageType : int32_t {
  kMessageSsp = 1,
  kMessageDevice = 2,
  kMessageConnection = 3,
  kMessageCloseAfterSend = 5,
  kMessageJpeg = 7,
  kMessageRead = 8,
  kMessageReceiveReady = 9,
  kMessageWrite = 10,
  kMessageStreamStopped = 11,
  kMessageSessionCheck = 12,
};

}  // namespace tuvo
