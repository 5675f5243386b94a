#pragma once
// The client sessions of one stream object, by session number, and the
// hand-out of a message to each of them. Every session gets its own copy of
// the message (values copied, payload blocks shared): the transports write
// their session number into what they are given.
#include <cstdint>
#include <map>

#include "framework/base/base_mutex_lock.h"
#include "framework/base/util_object.h"
#include "framework/session/tuvo_message.h"

namespace tuvo {

// A new message with the type, values, header and payload of `source`.
TuvoMessage CopyForSession(TuvoMessage& source);

class SessionTable {
 public:
  // False when the number is there already (the old entry stays) or the lock fails.
  bool Add(int32_t number, UtilLockedObject& session);
  bool Remove(int32_t number);
  bool Contains(int32_t number);
  int32_t Count();
  // Sends a copy of `message` to every session in ascending number; how many took it.
  int32_t SendToAll(TuvoMessage& message);

 private:
  BaseMutexHolder lock_;
  std::map<int32_t, UtilLockedObject*> sessions_;  // guarded by lock_ (tag 0)
};

}  // namespace tuvo
