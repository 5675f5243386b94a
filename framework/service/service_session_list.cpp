/*
 * Maps session numbers to sessions the list does not own, and hands messages to all, some or one
 * of them. One lock guards the map and is held through each send, so a slow session delays the
 * other callers. Adding, asking and sending give up when the lock is not had, while removal keeps
 * trying. A session must be removed here before it is destroyed.
 */
#include "framework/service/service_session_list.h"

namespace tuvo {

bool ServiceSessionList::Add(int32_t number, UtilLockedObject& session) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return false;
  sessions_.emplace(number, &session);
  return true;
}

// The session may be destroyed as soon as Delete returns: it waits for the
// lock as long as the pushes under way take (each is bounded; the fair lock
// lets no later push come first), never giving up and leaving the entry.
bool ServiceSessionList::LockToRemove(BaseMutexLock& lock) {
  // With no lock behind the holder there is nothing to wait for, so this answers false instead of
  // entering a loop that ends only on success.
  if (lock_.Get() == nullptr) return false;
  while (!lock.Lock(tag_)) {
  }
  return true;
}

bool ServiceSessionList::Delete(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!LockToRemove(lock)) return false;
  return sessions_.erase(number) == 1;
}

void ServiceSessionList::Clear() {
  BaseMutexLock lock(lock_);
  if (LockToRemove(lock)) sessions_.clear();
}

bool ServiceSessionList::Contains(int32_t number) {
  BaseMutexLock lock(lock_);
  // False also when the lock is not had, so it does not prove that the number is absent. The 0
  // from Count is to be read the same way.
  return lock.Lock(tag_) && sessions_.count(number) == 1;
}

int32_t ServiceSessionList::Count() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return 0;
  return static_cast<int32_t>(sessions_.size());
}

int32_t ServiceSessionList::Push(const std::function<TuvoMessage()>& make) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return 0;
  int32_t taken = 0;
  for (const auto& [number, session] : sessions_) {
    // `make` runs with the lock held, once per session, even for one that then does not take the
    // message.
    TuvoMessage message = make();
    if (session->Send(message)) ++taken;
  }
  return taken;
}

int32_t ServiceSessionList::PushSame(TuvoMessage& message) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return 0;
  int32_t taken = 0;
  for (const auto& [number, session] : sessions_) {
    if (session->Send(message)) ++taken;
  }
  return taken;
}

int32_t ServiceSessionList::PushTo(const std::vector<int32_t>& numbers,
                                   const std::function<TuvoMessage(int32_t)>& make) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return 0;
  int32_t taken = 0;
  // A number given twice is served twice: {3, 3, 9} with only 3 in the list calls make(3) two
  // times and returns 2 if both are taken.
  for (const int32_t number : numbers) {
    const auto found = sessions_.find(number);
    if (found == sessions_.end()) continue;
    TuvoMessage message = make(number);
    if (found->second->Send(message)) ++taken;
  }
  return taken;
}

bool ServiceSessionList::SendTo(int32_t number, TuvoMessage& message) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return false;
  const auto found = sessions_.find(number);
  return found != sessions_.end() && found->second->Send(message);
}

}  // namespace tuvo
