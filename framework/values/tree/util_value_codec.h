#pragma once
// The value cipher as a framework object: turns the plain text of a ".cfg"
// file into its cipher text and back (value_cipher.h), keyed by the
// installation's system name. Slot 0 of the value-codec factory holds
// UtilValueCodecImp.
#include <string>
#include <string_view>

#include "framework/base/memory/base_memory_block.h"
#include "framework/base/object/util_handle.h"

namespace tuvo {

class UtilValueCodec : public UtilHandle<UtilValueCodec> {
 public:
  // An empty handle.
  UtilValueCodec() : UtilHandle(0, 0, kMakeEmpty) {}
  UtilValueCodec(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  UtilValueCodec(const UtilValueCodec&) = default;
  UtilValueCodec& operator=(const UtilValueCodec&) = default;

  // The plain text is read up to its first zero byte. The result is the
  // Base64 cipher text; empty for an empty text or on failure.
  virtual std::string Encode(std::string_view plain) const { TUVO_FORWARD(Encode(plain), std::string()); }
  // The plain text followed by the zero bytes that filled its last block;
  // empty for an empty input or a text that does not decipher.
  virtual std::string Decode(std::string_view cipher) const { TUVO_FORWARD(Decode(cipher), std::string()); }
  // The block forms: the output becomes a new shared block with the result
  // as its data (an empty window when the input does not encipher or
  // decipher, or the result does not fit a block). The input's data is read
  // up to its first zero byte and never beyond its window.
  virtual void Encode(BaseMemoryBlock& output, BaseMemoryBlock& input) const {
    if (this->impl_ != nullptr) {
      this->impl_->Encode(output, input);
    } else {
      output.Reset();
    }
  }
  virtual void Decode(BaseMemoryBlock& output, BaseMemoryBlock& input) const {
    if (this->impl_ != nullptr) {
      this->impl_->Decode(output, input);
    } else {
      output.Reset();
    }
  }

 protected:
  explicit UtilValueCodec(ImplementationRole) {}
};

class UtilValueCodecImp final : public UtilValueCodec {
 public:
  explicit UtilValueCodecImp(int32_t argument = 0);
  UtilValueCodec* NewInstance(int32_t argument) override { return new UtilValueCodecImp(argument); }
  UtilValueCodec* Clone() override { return new UtilValueCodecImp(0); }

  std::string Encode(std::string_view plain) const override;
  std::string Decode(std::string_view cipher) const override;
  void Encode(BaseMemoryBlock& output, BaseMemoryBlock& input) const override;
  void Decode(BaseMemoryBlock& output, BaseMemoryBlock& input) const override;
};

}  // namespace tuvo
