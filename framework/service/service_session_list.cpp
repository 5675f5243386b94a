#include "framework/service/service_session_list.h"

namespace tuvo {

bool ServiceSessionList::Add(int32_t number, UtilLockedObject& session) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return false;
  sessions_[number] = &session;
  return true;
}

bool ServiceSessionList::Delete(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return false;
  return sessions_.erase(number) == 1;
}

int32_t ServiceSessionList::Count() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return static_cast<int32_t>(sessions_.size());
}

int32_t ServiceSessionList::Push(const std::function<TuvoMessage()>& make) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  int32_t taken = 0;
  for (const auto& [number, session] : sessions_) {
    TuvoMessage message = make();
    if (session->Send(message)) ++taken;
  }
  return taken;
}

}  // namespace tuvo
