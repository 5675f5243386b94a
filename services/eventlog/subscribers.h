#pragma once
// The sessions of a service object and which of them subscribed to events,
// to errors or to both. A cast holds the lock while it sends, so a session
// that is deleted (its client gone) waits for the cast in progress and gets
// nothing afterwards; subscription changes wait for a cast to end.
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "framework/service/service_session_list.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo::eventlog {

enum SubscriberList : int32_t { kEventList = 1, kErrorList = 2, kBothLists = 3 };

class Subscribers {
 public:
  explicit Subscribers(BaseLog& log) : log_(log) {}

  // Enters the session (not subscribed yet); a number already there stays.
  bool AddSession(int32_t number, UtilLockedObject& session);
  // Forgets the session and its subscriptions; false when it was unknown.
  bool DeleteSession(int32_t number);
  // Appends the session to the lists named (once); false on a lock time-out.
  bool Subscribe(int32_t number, int32_t lists, int32_t tag);
  bool Unsubscribe(int32_t number, int32_t tag);
  // Sends a message made for each subscriber of the list (given its
  // session number), in order of subscription; the number of sessions that
  // took it.
  int32_t Cast(int32_t list, const std::function<TuvoMessage(int32_t)>& make, int32_t tag);
  size_t Count(int32_t list);

 private:
  std::vector<int32_t>& List(int32_t list) { return list == kEventList ? events_ : errors_; }

  BaseLog& log_;
  BaseMutexHolder lock_;  // taken before the session list's own lock
  ServiceSessionList sessions_;
  std::vector<int32_t> events_ TUVO_GUARDED_BY(lock_);
  std::vector<int32_t> errors_ TUVO_GUARDED_BY(lock_);
};

}  // namespace tuvo::eventlog
