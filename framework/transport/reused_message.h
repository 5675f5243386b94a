#pragma once
// A message that one sender fills again for every send: the last one once
// every holder it went to (a queue, a socket's write) has let go of it,
// else a new one, kept for the next time. Making and destroying a message
// costs its locks and lists; a picture takes one or two on its way out.
// A message handed out again is as a new one is: no values, header, data
// or extra blocks, number 0, ids -1. One thread at a time.
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/object/sole_holder.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class ReusedMessage {
 public:
  TuvoMessage& Next() {
    if (!SoleHolder(message_)) {
      message_.Share(TuvoMessage(0, 0, kMakeShared));
      emptied_ = false;
      return message_;
    }
    if (!emptied_) message_.Recycle();  // else Done did it, and nobody had it since
    emptied_ = false;
    return message_;
  }

  // After the send: what the message refers to goes back at once (a
  // picture's block to its pool, its values to their next fill) unless
  // somebody still holds the message, who then lets go of it all together.
  void Done() {
    if (!emptied_ && SoleHolder(message_)) {
      message_.Recycle();
      emptied_ = true;
    }
  }

 private:
  TuvoMessage message_;
  bool emptied_ = true;  // refers to nothing since the last Recycle
};

}  // namespace tuvo
