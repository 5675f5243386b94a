#pragma once
// The sessions a service object pushes to (REPORT, DATA, replies sent
// later), by session number. Every send holds the list's lock, so once
// Delete has returned, nothing is pushed to that session any more: the
// server session may be destroyed right after.
//
// One rule for a repeated add: the entry already there stays. The server
// session deletes itself from the object before it starts on another one,
// and a number is given to another connection only after its old session
// has ended, so a second add of a number is the same session STARTing
// again; keeping the first entry keeps whatever the object set up for it.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

class ServiceSessionList {
 public:
  // `tag`: the lock tag this list's own lock is taken with.
  explicit ServiceSessionList(int32_t tag = 0) : tag_(tag) {}

  // False only when the lock cannot be had; a number already there keeps
  // its entry (and the answer is true).
  bool Add(int32_t number, UtilLockedObject& session);
  // True when the number was there. Waits for the pushes under way, however
  // long they take: afterwards no push reaches the session.
  bool Delete(int32_t number);
  void Clear();
  bool Contains(int32_t number);
  int32_t Count();

  // Each push answers how many sessions took the message; sessions are
  // visited in ascending number.
  // A message made by `make` for every session (one each: transports keep
  // what they are given).
  int32_t Push(const std::function<TuvoMessage()>& make);
  // The one message handed to every session in turn.
  int32_t PushSame(TuvoMessage& message);
  // A message made for each of `numbers` still in the list, in the order
  // given; numbers no longer there get nothing.
  int32_t PushTo(const std::vector<int32_t>& numbers, const std::function<TuvoMessage(int32_t)>& make);
  // False when the number is not there or its session did not take it.
  bool SendTo(int32_t number, TuvoMessage& message);

 private:
  bool LockToRemove(BaseMutexLock& lock) TUVO_TRY_ACQUIRE(true, lock);
  const int32_t tag_;
  BaseMutexHolder lock_;
  std::map<int32_t, UtilLockedObject*> sessions_ TUVO_GUARDED_BY(lock_);  // lock tag tag_; sends hold it too
};

}  // namespace tuvo
