/*
 * Keeps borrowed session pointers by number and sends messages to them; each call takes the one
 * table lock first and answers false or 0 when it is not had. Sends run under that lock, so a
 * session must stay alive until its Remove has returned true.
 */
#include "services/com-kd109/service/session_table.h"

#include "services/com-kd109/service/com_brev_service_object.h"

namespace tuvo {

bool SessionTable::Add(int32_t number, UtilLockedObject& session) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return false;
  return sessions_.emplace(number, &session).second;
}

bool SessionTable::Remove(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return false;
  return sessions_.erase(number) == 1;
}

bool SessionTable::Contains(int32_t number) {
  BaseMutexLock lock(lock_);
  return lock.Lock(tag_) && sessions_.count(number) == 1;
}

int32_t SessionTable::Count() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return 0;
  return static_cast<int32_t>(sessions_.size());
}

int32_t SessionTable::SendToAll(TuvoMessage& message, bool copyEach) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return 0;
  if (sessions_.empty()) return 0;
  if (copyEach) EncodeCommandLine(message);  // once for all the copies
  int32_t taken = 0;
  for (const auto& [number, session] : sessions_) {
    // A session that refuses is only left out of the count and the loop goes on: with three
    // sessions and one refusal the answer is 2.
    if (copyEach) {
      TuvoMessage copy = CopyForSession(message);
      if (session->Send(copy)) ++taken;
    } else if (session->Send(message)) {
      ++taken;
    }
  }
  return taken;
}

bool SessionTable::SendTo(int32_t number, TuvoMessage& message) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag_)) return false;
  const auto found = sessions_.find(number);
  return found != sessions_.end() && found->second->Send(message);
}

}  // namespace tuvo
