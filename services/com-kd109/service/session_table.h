#pragma once
// The client sessions of a service object by session number, and the
// hand-out of a message to each of them. One rule for a repeated add: the
// entry already there stays.
#include <cstdint>
#include <map>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

class SessionTable {
 public:
  // `tag`: the lock tag of the table's own lock.
  explicit SessionTable(int32_t tag = 0) : tag_(tag) {}

  // true when the number was not there yet; an entry already there stays.
  // false also when the lock was not had.
  bool Add(int32_t number, UtilLockedObject& session);
  // true when the number was there.
  bool Remove(int32_t number);
  bool Contains(int32_t number);
  int32_t Count();
  // Hands `message` to every session in ascending number; how many took it.
  // `copyEach`: each session gets its own copy (values copied, payload
  // blocks shared; the transports write their session number into what
  // they are given), the copies sharing one command line encoded once.
  int32_t SendToAll(TuvoMessage& message, bool copyEach);
  // Hands `message` to the session of `number`; false when it is not there
  // or did not take it.
  bool SendTo(int32_t number, TuvoMessage& message);

 private:
  const int32_t tag_;
  BaseMutexHolder lock_;
  std::map<int32_t, UtilLockedObject*> sessions_;  // guarded by lock_
};

}  // namespace tuvo
