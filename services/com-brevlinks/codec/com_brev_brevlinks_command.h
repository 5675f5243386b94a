#pragma once
// The one class that knows the cameras' command datagrams: it builds
// requests of a command type (sequence, code, password, zero parameters, the
// type's length), writes and reads parameters at the positions the type
// fixes, and judges replies. It keeps no state but the password field; the
// camera session, the camera control and the alarm server each own one.
#include <cstdint>
#include <span>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "services/com-brevlinks/codec/brevlinks_datagram.h"

namespace tuvo {

class ComBrevBrevlinksCommand {
 public:
  static constexpr int32_t kBlockCapacity = 512;

  // Status numbers of GetStatus, as the callers read them.
  enum Status : int32_t {
    kStatusOk = 0,
    kStatusBusy = 1,
    kStatusRefused = 2,
    kStatusNotAck = 3,
    kStatusUnsupported = 4,
    kStatusRefusedOther = 5,
    kStatusPassword = 6,
    kStatusOtherMode = 7,
    kStatusNoRoom = 8,
  };

  ComBrevBrevlinksCommand();
  virtual ~ComBrevBrevlinksCommand() = default;
  ComBrevBrevlinksCommand(const ComBrevBrevlinksCommand&) = delete;
  ComBrevBrevlinksCommand& operator=(const ComBrevBrevlinksCommand&) = delete;

  // Frame request (type 3, code 129) and frame done (type 5, code 254) with word 6.
  virtual BaseMemoryBlock MakeCommand129(uint16_t sequence, uint16_t value);
  virtual BaseMemoryBlock MakeCommand254(uint16_t sequence, uint16_t value);
  // A request of a type; a type the camera sends, or one outside the table,
  // gives a datagram of length 0. An empty block when no memory was had.
  virtual BaseMemoryBlock MakeCommand(uint16_t sequence, int32_t type);
  virtual bool SetParam(BaseMemoryBlock& message, int32_t type, int32_t parameter, uint16_t value);
  virtual bool SetParamByte(BaseMemoryBlock& message, int32_t type, int32_t parameter, uint8_t value);
  virtual bool CheckReply(BaseMemoryBlock& message, int32_t type);
  virtual int32_t GetStatus(BaseMemoryBlock& message, int32_t type);
  virtual bool CheckReplyCode(BaseMemoryBlock& message, int32_t type, bool checkSequence, uint16_t sequence);
  virtual uint16_t GetReplyParam(BaseMemoryBlock& message, int32_t type, int32_t parameter);
  virtual uint8_t GetReplyParamByte(BaseMemoryBlock& message, int32_t type, int32_t parameter);
  // Fields of a datagram the camera sent (types 7, 8, 21: request side).
  virtual uint16_t GetParam(BaseMemoryBlock& message, int32_t type, int32_t parameter);

  void SetPassword(const char* text);

  // The same judgements on bare bytes (the fuzz target and the session's
  // queue hold spans); every read stays inside the span.
  bool CheckReply(std::span<const uint8_t> datagram, int32_t type) const;
  int32_t GetStatus(std::span<const uint8_t> datagram, int32_t type);
  bool CheckReplyCode(std::span<const uint8_t> datagram, int32_t type, bool checkSequence, uint16_t sequence);
  uint16_t GetParam(std::span<const uint8_t> datagram, int32_t type, int32_t parameter) const;

 private:
  BaseMemoryBlock Build(uint16_t sequence, int32_t type, int32_t errorCode);

  BaseLog log_{0, 0, kMakeOwning};
  uint8_t password_[brevlinks::kPasswordBytes];
};

// The bytes of a block's data window.
std::span<const uint8_t> BytesOf(BaseMemoryBlock& block);

}  // namespace tuvo
