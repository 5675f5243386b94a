#pragma once
// The stand-alone SSP header codec: a message's values as header text in a
// memory block and back, outside any transport (no payload). Slot 0 of the
// SSP-codec factory holds UtilSspCodecImp. It is the codec dialect of the
// one SSP reader and writer.
#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/object/util_handle.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class UtilSspCodec : public UtilHandle<UtilSspCodec> {
 public:
  // An empty handle.
  UtilSspCodec() : UtilHandle(0, 0, kMakeEmpty) {}
  UtilSspCodec(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  UtilSspCodec(const UtilSspCodec&) = default;
  UtilSspCodec& operator=(const UtilSspCodec&) = default;

  // Parses the block's data bytes from the start and adds the first header's
  // values to `values` (they are not cleared first). True when a complete
  // header line and data line were read; false when the block ended first
  // (what was read so far stays in `values`).
  virtual bool decode(UtilValues& values, BaseMemoryBlock& block) {  // NOLINT(readability-identifier-naming)
    TUVO_FORWARD(decode(values, block), false);
  }
  // Appends the header line and data line of the values to the block; false
  // when the values cannot be written as SSP or do not fit the block.
  virtual bool encode(UtilValues& values, BaseMemoryBlock& block) {  // NOLINT(readability-identifier-naming)
    TUVO_FORWARD(encode(values, block), false);
  }

 protected:
  explicit UtilSspCodec(ImplementationRole) {}
};

class UtilSspCodecImp final : public UtilSspCodec {
 public:
  explicit UtilSspCodecImp(int32_t argument = 0);
  UtilSspCodec* NewInstance(int32_t argument) override;
  UtilSspCodec* Clone() override { return new UtilSspCodecImp(0); }

  bool decode(UtilValues& values, BaseMemoryBlock& block) override;
  bool encode(UtilValues& values, BaseMemoryBlock& block) override;
  // Takes the factory argument; nothing to do.
  bool init(int32_t /*argument*/) { return true; }  // NOLINT(readability-identifier-naming)

 private:
  BaseLog log_{0, 0, kMakeShared};
};

}  // namespace tuvo
