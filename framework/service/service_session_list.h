#pragma once
// The sessions a service object pushes to (REPORT, DATA), by session
// number. A push holds the list's lock while it sends, so once
// DeleteSession has returned, no push reaches that session any more.
#include <cstdint>
#include <functional>
#include <map>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

class ServiceSessionList {
 public:
  // False when the lock cannot be had; a number already there is rebound.
  bool Add(int32_t number, UtilLockedObject& session);
  bool Delete(int32_t number);
  int32_t Count();
  // Sends a message made by `make` to every session (one each: transports
  // keep what they are given); the number of sessions that took it.
  int32_t Push(const std::function<TuvoMessage()>& make);

 private:
  BaseMutexHolder lock_;
  std::map<int32_t, UtilLockedObject*> sessions_ TUVO_GUARDED_BY(lock_);  // tag 0
};

}  // namespace tuvo
