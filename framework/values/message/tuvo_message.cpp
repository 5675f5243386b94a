/*
 * Holds the message getters that fill a caller's object. Without an implementation they reset that
 * object, so a handle reused across messages does not keep showing the values or block of an
 * earlier one.
 */
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

UtilValues& TuvoMessage::GetValues(UtilValues& output) {
  if (impl_ != nullptr) return impl_->GetValues(output);
  output.Reset();
  return output;
}

BaseMemoryBlock& TuvoMessage::GetHeader(BaseMemoryBlock& output) {
  if (impl_ != nullptr) return impl_->GetHeader(output);
  output.Reset();
  return output;
}

BaseMemoryBlock& TuvoMessage::GetData(BaseMemoryBlock& output) {
  if (impl_ != nullptr) return impl_->GetData(output);
  output.Reset();
  return output;
}

BaseMemoryBlock& TuvoMessage::GetDataAt(BaseMemoryBlock& output, int32_t index) {
  if (impl_ != nullptr) return impl_->GetDataAt(output, index);
  output.Reset();
  return output;
}

}  // namespace tuvo
